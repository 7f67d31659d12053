// The whole effect on the render road: the bundle loaded by our host as a generic host, Nuke and
// DaVinci Resolve, drawing splat files written for each test. Expected pixels come from the
// camera and projection formulas: a camera-space point (x, y, z) lies at column W/2 + f·x/z
// and row H/2 + f·y/z counted from the top of the frame, on every host.

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EffectTestSupport.h"
#include "PlyWriter/SplatFile.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

using ofxhost::HostKind;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int kSize = 128;  // the project: kSize x kSize pixels

// Parameter ids.
constexpr const char* kModel1Path = "3";
constexpr const char* kModel2Path = "108";
constexpr const char* kModel2Position = "143";
constexpr const char* kModel3Path = "213";
constexpr const char* kModel4Path = "335";
constexpr const char* kModel1Shown = "2";
constexpr const char* kModel1Position = "38";
constexpr const char* kModel1UniformScale = "551";
constexpr const char* kModel1ZScale = "34";
constexpr const char* kCameraTranslation = "2142";
constexpr const char* kCameraRotationNuke = "2198";
constexpr const char* kCameraRotationX = "2199";
constexpr const char* kCameraRotationY = "2200";
constexpr const char* kCameraRotationZ = "2201";
constexpr const char* kCameraUseTarget = "2155";
constexpr const char* kCameraTarget = "2161";
constexpr const char* kCameraAngleOfView = "2154";
constexpr const char* kCameraFocalLength = "2165";
constexpr const char* kCameraHorizontalAperture = "2166";
constexpr const char* kCameraVerticalAperture = "2167";
constexpr const char* kCameraNear = "2202";
constexpr const char* kCameraFar = "2203";

// Scene units per file unit on a generic host and on Nuke.
constexpr double kGenericScale = 1000.0;

// One isotropic splat of the given size (file units), opaque and grey.
plywriter::Splat RoundSplat(const glm::vec3& position, float sigma = 0.3f) {
    plywriter::Splat splat;
    splat.mPosition = position;
    splat.mScale = glm::vec3(std::log(sigma));
    splat.mOpacity = 6.0f;
    splat.mDC = glm::vec3(0.5f);
    return splat;
}

void WriteSplatFile(const std::filesystem::path& path, const std::vector<plywriter::Splat>& splats,
                    uint32_t degree = 0) {
    plywriter::WriteSplatFile(path, splats, plywriter::Layout{degree, false, false});
}

// The host's record of the Error a model file that cannot be loaded gets: the path and the
// reader's own complaint.
std::string LoadFailure(const std::filesystem::path& path, const std::string& complaint) {
    return fmt::format("OfxMessageError Failed to load model \"{}\" with error: \"{}\"", path.string(), complaint);
}

ofxhost::ParamValue PathValue(const std::filesystem::path& path) { return {{}, {}, path.string()}; }

// The image's alpha: its total, centroid and spread, in pixel coordinates (pixel c covers c to
// c + 1), rows counted in memory order.
struct Footprint {
    double mMass = 0.0;
    glm::dvec2 mCentroid{0.0};
    double mSpread = 0.0;  // root mean square distance from the centroid
};

// The footprint of a width-wide image's alpha.
Footprint FootprintOf(const std::vector<glm::vec4>& pixels, int width) {
    const auto place = [&](size_t i) {
        return glm::dvec2(double(i % size_t(width)) + 0.5, double(i / size_t(width)) + 0.5);
    };
    Footprint footprint;
    glm::dvec2 sum(0.0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        footprint.mMass += pixels[i].a;
        sum += double(pixels[i].a) * place(i);
    }
    if (footprint.mMass == 0.0) return footprint;
    footprint.mCentroid = sum / footprint.mMass;
    double spread = 0.0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const glm::dvec2 d = place(i) - footprint.mCentroid;
        spread += pixels[i].a * glm::dot(d, d);
    }
    footprint.mSpread = std::sqrt(spread / footprint.mMass);
    return footprint;
}

// A width-wide image of even size reduced 2 x 2 by a box filter.
std::vector<glm::vec4> Reduced(const std::vector<glm::vec4>& pixels, int width) {
    const int height = int(pixels.size()) / width;
    std::vector<glm::vec4> reduced;
    for (int row = 0; row < height; row += 2) {
        for (int column = 0; column < width; column += 2) {
            const size_t i = size_t(row) * width + column;
            reduced.push_back((pixels[i] + pixels[i + 1] + pixels[i + width] + pixels[i + width + 1]) / 4.0f);
        }
    }
    return reduced;
}

class EffectHost {
public:
    explicit EffectHost(HostKind kind, ofxhost::HostProfile profile, int maxTexture = 0)
        : mHost(kind, std::move(profile)) {
        desktop::SetAlertRecorder([this](std::string_view, std::string_view text) { mAlerts.emplace_back(text); });
        mHost.SetTestDevice(maxTexture, false);
        mHost.LoadBundle(NIMBREL_BUNDLE);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
        CreateInstance();
        // A camera at the origin looking down +z over a 90 degree angle of view: f = kSize / 2.
        Set(kCameraTranslation, {{}, {0.0, 0.0, 0.0}, {}});
        if (kind != HostKind::Nuke) {
            Set(kCameraAngleOfView, {{}, {90.0}, {}});
        }
    }
    explicit EffectHost(HostKind kind = HostKind::Generic) : EffectHost(kind, Profile(kind)) {}
    ~EffectHost() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
        desktop::SetAlertRecorder({});
    }

    static ofxhost::HostProfile Profile(HostKind kind) {
        ofxhost::HostProfile profile = ofxhost::HostProfile::For(kind);
        profile.mProjectWidth = kSize;
        profile.mProjectHeight = kSize;
        return profile;
    }

    void CreateInstance() { EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance), kOfxStatOK); }
    // Closes the instance and makes it again as a host reopening the saved project does: created
    // holding every value it had, with these changed, and told of none of them.
    void Reopen(const ofxhost::RestoredValues& changed) {
        ofxhost::RestoredValues values = changed;
        for (const auto& param : mInstance->Params().Params()) {
            if (param->Kind() != ofxhost::ValueKind::None) {
                values.emplace(param->Name(), param->Value());
            }
        }
        EXPECT_EQ(mHost.DestroyInstance(*mInstance), kOfxStatOK);
        EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance, values), kOfxStatOK);
    }
    void Set(const std::string& id, ofxhost::ParamValue value) { mInstance->GetParam(id).SetValue(std::move(value)); }
    void SetPath(const char* id, const std::filesystem::path& path) { Set(id, {{}, {}, path.string()}); }

    // Renders a width x height float RGBA image at the time and render scale.
    OfxStatus Render(int width = kSize, int height = kSize, double time = 0.0, double scale = 1.0) {
        SetImage({0, 0, width, height});
        return mHost.Render(*mInstance, time, {scale, scale});
    }

    // Renders a float RGBA image of these bounds (in the host's pixel coordinates of the frame at
    // the render scale), all of it or only the window.
    OfxStatus RenderPart(const OfxRectI& bounds, std::optional<OfxRectI> window = std::nullopt, double scale = 1.0) {
        SetImage(bounds);
        return mHost.Render(*mInstance, 0.0, {scale, scale}, window);
    }

    void SetImage(const OfxRectI& bounds) {
        ofxhost::ImageSpec spec;
        spec.mBounds = bounds;
        spec.mRowBytes = (bounds.x2 - bounds.x1) * 16;
        spec.mPixelDepth = kOfxBitDepthFloat;
        mInstance->FindClip(kOfxImageEffectOutputClipName)->SetImage(spec);
        mWidth = bounds.x2 - bounds.x1;
        mHeight = bounds.y2 - bounds.y1;
    }

    glm::vec4 Pixel(int column, int row) {
        glm::vec4 value;
        const auto* data = mInstance->FindClip(kOfxImageEffectOutputClipName)->ImageData();
        std::memcpy(&value, data + (int64_t(row) * mWidth + column) * 16, 16);
        return value;
    }

    // The output image's pixels, rows in memory order.
    std::vector<glm::vec4> Image() {
        const auto* data = mInstance->FindClip(kOfxImageEffectOutputClipName)->ImageData();
        std::vector<glm::vec4> pixels(size_t(mWidth) * size_t(mHeight));
        std::memcpy(pixels.data(), data, pixels.size() * sizeof(glm::vec4));
        return pixels;
    }

    // The host's messages since the last clear, as "type text".
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& message : mHost.Messages()) {
            texts.push_back(message.mType + " " + message.mText);
        }
        return texts;
    }

    Footprint Alpha() { return FootprintOf(Image(), mWidth); }

    std::vector<std::string> Progress() const {
        std::vector<std::string> calls;
        for (const auto& record : mHost.Progress()) {
            calls.push_back(record.mCall == "start"    ? "start " + record.mLabel + " " + record.mId
                            : record.mCall == "update" ? fmt::format("update {:g}", record.mValue)
                                                       : record.mCall);
        }
        return calls;
    }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
    std::vector<std::string> mAlerts;
    int mWidth = 0;
    int mHeight = 0;
};

// Where a host draws camera-space points: focal lengths in pixels, and whether memory rows run
// from the bottom of the frame.
struct View {
    HostKind mKind = HostKind::Generic;
    double mScale = kGenericScale;  // scene units per file unit
    glm::dvec2 mFocal{kSize / 2.0};
    double mHeight = kSize;

    bool BottomUp() const { return mKind != HostKind::DaVinciResolve; }
    // The point's place in memory pixel coordinates.
    glm::dvec2 Project(const glm::dvec3& camera) const {
        const double column = kSize / 2.0 + mFocal.x * camera.x / camera.z;
        const double fromTop = mHeight / 2.0 + mFocal.y * camera.y / camera.z;
        return {column, BottomUp() ? mHeight - fromTop : fromTop};
    }
};

View ViewOf(HostKind kind) {
    View view;
    view.mKind = kind;
    if (kind == HostKind::DaVinciResolve) {
        view.mScale = kSize;
    } else if (kind == HostKind::Nuke) {
        // Default focal length 50 over the apertures 24.576 and 18.672.
        view.mScale = 10.0;
        view.mFocal = {50.0 * kSize / 24.576, 50.0 * kSize / 18.672};
    }
    return view;
}

// A host with the camera at the origin and near planes that keep the test splats.
std::unique_ptr<EffectHost> MakeHost(HostKind kind) {
    auto host = std::make_unique<EffectHost>(kind);
    host->Set(kCameraNear, {{}, {kind == HostKind::DaVinciResolve ? 10.0 / kSize : 10.0}, {}});
    return host;
}

void ExpectNear(const glm::dvec2& actual, const glm::dvec2& expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << " column";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << " row";
}

constexpr HostKind kHosts[] = {HostKind::Generic, HostKind::Nuke, HostKind::DaVinciResolve};

// Five round splats of the size (in pixels of the full frame) at pixel offsets from the frame's
// centre, given as fractions of half the frame: no two share a row or a column, so any part
// drawn from the wrong place of the frame differs.
std::vector<plywriter::Splat> ScatteredSplats(const View& view, double sigmaPixels) {
    const glm::dvec2 offsets[] = {{-0.5, -0.55}, {0.4, -0.3}, {-0.3, 0.45}, {0.2, 0.25}, {0.05, -0.1}};
    std::vector<plywriter::Splat> splats;
    for (const glm::dvec2& offset : offsets) {
        const glm::dvec2 file = 10.0 * offset * (kSize / 2.0) / view.mFocal;
        splats.push_back(RoundSplat({file.x, file.y, 10.0}, float(10.0 * sigmaPixels / view.mFocal.y)));
    }
    return splats;
}

// Renders parts of the frame at the render scale, as images of those bounds and as windows of an
// image of the whole's bounds, and compares them with the same pixels of the whole: pixel
// (c, r) of a part is pixel (x1 + c, y1 + r) of the whole image on every host, rows running from
// the host's origin in memory as in its coordinates. A window is the whole's own pixels; an
// image of other bounds is drawn through another projection, equal within rounding.
void ExpectPartsOfTheWhole(EffectHost& host, const std::vector<glm::vec4>& whole, const OfxRectI& wholeBounds,
                           const std::vector<OfxRectI>& parts, double scale) {
    const int wholeWidth = wholeBounds.x2 - wholeBounds.x1;
    const auto expectPart = [&](const OfxRectI& part, const OfxRectI& bounds, float tolerance,
                                const std::string& what) {
        double mass = 0.0;
        for (int row = part.y1; row < part.y2; ++row) {
            for (int column = part.x1; column < part.x2; ++column) {
                const glm::vec4 pixel = host.Pixel(column - bounds.x1, row - bounds.y1);
                const glm::vec4 expected = whole[size_t(row) * wholeWidth + column];
                for (int k = 0; k < 4; ++k) {
                    ASSERT_NEAR(pixel[k], expected[k], tolerance) << what << " pixel " << column << ", " << row;
                }
                mass += pixel.a;
            }
        }
        EXPECT_GT(mass, 1.0) << what << ": no splat in this part";
    };
    for (const OfxRectI& part : parts) {
        const std::string name = fmt::format("scale {}, ({}, {})-({}, {})", scale, part.x1, part.y1, part.x2, part.y2);
        ASSERT_EQ(host.RenderPart(part, std::nullopt, scale), kOfxStatOK);
        expectPart(part, part, 2e-3f, "bounds of " + name);
        ASSERT_EQ(host.RenderPart(wholeBounds, part, scale), kOfxStatOK);
        expectPart(part, wholeBounds, 0.0f, "window of " + name);
    }
}

class EffectRenderTest : public testing::Test {
protected:
    std::filesystem::path File(const std::string& name, const std::vector<plywriter::Splat>& splats,
                               uint32_t degree = 0) {
        const auto path = mFolder / name;
        WriteSplatFile(path, splats, degree);
        return path;
    }

    std::filesystem::path mFolder = effecttest::TestFolder();
};

TEST_F(EffectRenderTest, OneSplatLandsWhereTheCameraProjectsIt) {
    const glm::dvec3 file(0.5, 0.25, 10.0);
    const auto path = File("one.ply", {RoundSplat(file)});
    for (const HostKind kind : kHosts) {
        const View view = ViewOf(kind);
        auto host = MakeHost(kind);
        host->SetPath(kModel1Path, path);
        ASSERT_EQ(host->Render(), kOfxStatOK);
        const Footprint footprint = host->Alpha();
        EXPECT_GT(footprint.mMass, 1.0);
        ExpectNear(footprint.mCentroid, view.Project(file * view.mScale), 0.25, "host " + std::to_string(int(kind)));
        EXPECT_TRUE(host->mAlerts.empty());
    }
}

TEST_F(EffectRenderTest, TwoSlotsOnOneFileDrawTwoFootprints) {
    const glm::dvec3 file(-0.5, 0.0, 10.0);
    auto host = MakeHost(HostKind::Generic);
    const auto path = File("one.ply", {RoundSplat(file)});
    host->SetPath(kModel1Path, path);
    ASSERT_EQ(host->Render(), kOfxStatOK);
    const Footprint single = host->Alpha();
    host->SetPath(kModel2Path, path);
    host->Set(kModel2Position, {{}, {3000.0, 0.0, 0.0}, {}});
    ASSERT_EQ(host->Render(), kOfxStatOK);
    const Footprint both = host->Alpha();
    EXPECT_NEAR(both.mMass, 2.0 * single.mMass, 0.05 * single.mMass);
    // The second lies 19.2 pixels to the right of the first.
    EXPECT_NEAR(both.mCentroid.x, single.mCentroid.x + 9.6, 0.25);
    EXPECT_NEAR(both.mCentroid.y, single.mCentroid.y, 0.25);
}

TEST_F(EffectRenderTest, RenderScaleHalvesTheOffsetOnEveryHost) {
    const glm::dvec3 file(0.5, 0.25, 10.0);
    for (const HostKind kind : kHosts) {
        const View view = ViewOf(kind);
        auto host = MakeHost(kind);
        host->SetPath(kModel1Path, File("one.ply", {RoundSplat(file)}));
        ASSERT_EQ(host->Render(kSize / 2, kSize / 2, 0.0, 0.5), kOfxStatOK);
        const glm::dvec2 full = view.Project(file * view.mScale);
        ExpectNear(host->Alpha().mCentroid, full * 0.5, 0.25, "half scale on host " + std::to_string(int(kind)));
    }
}

// A render at scale 0.5 into the half-size image is the full render reduced 2 x 2, and parts of
// it show the same pixels as the whole of it. The footprints' low-pass of 0.3 square pixels is
// the same at every scale, so it widens the half-scale splats more: with splats of 4 pixels
// (sigma, full scale) channels differ by at most 0.021 (0.035 on Nuke, whose splats are 3
// pixels across), the centroids by at most 0.026 pixels.
TEST_F(EffectRenderTest, HalfScaleRenderIsTheFullRenderReduced) {
    constexpr int kHalf = kSize / 2;
    for (const HostKind kind : kHosts) {
        SCOPED_TRACE(int(kind));
        auto host = MakeHost(kind);
        host->SetPath(kModel1Path, File("five.ply", ScatteredSplats(ViewOf(kind), 4.0)));
        ASSERT_EQ(host->Render(), kOfxStatOK);
        const std::vector<glm::vec4> reduced = Reduced(host->Image(), kSize);
        ASSERT_EQ(host->Render(kHalf, kHalf, 0.0, 0.5), kOfxStatOK);
        const std::vector<glm::vec4> half = host->Image();

        float largest = 0.0f;
        for (size_t i = 0; i < half.size(); ++i) {
            const glm::vec4 d = glm::abs(half[i] - reduced[i]);
            largest = std::max({largest, d.r, d.g, d.b, d.a});
        }
        EXPECT_LT(largest, 0.05f);
        ExpectNear(FootprintOf(half, kHalf).mCentroid, FootprintOf(reduced, kHalf).mCentroid, 0.05, "centroid");

        const std::vector<OfxRectI> parts = {{0, 0, 32, 32}, {8, 20, 56, 64}, {30, 2, 64, 40}};
        ExpectPartsOfTheWhole(*host, half, {0, 0, kHalf, kHalf}, parts, 0.5);
    }
}

// A scale that is not a positive finite number is refused with a message on every host.
TEST_F(EffectRenderTest, UnexpectedRenderScalesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<OfxPointD, const char*> cases[] = {
        {{nan, 0.5}, "Unexpected render scale of nan by 0.5"},
        {{0.5, std::numeric_limits<double>::infinity()}, "Unexpected render scale of 0.5 by inf"},
        {{0.0, 0.5}, "Unexpected render scale of 0 by 0.5"},
        {{0.5, -0.5}, "Unexpected render scale of 0.5 by -0.5"},
    };
    for (const HostKind kind : kHosts) {
        auto host = MakeHost(kind);
        host->SetPath(kModel1Path, File("one.ply", {RoundSplat({0.5, 0.25, 10.0})}));
        for (const auto& [scale, message] : cases) {
            host->SetImage({0, 0, kSize / 2, kSize / 2});
            host->mHost.ClearLogs();
            EXPECT_EQ(host->mHost.Render(*host->mInstance, 0.0, scale), kOfxStatFailed);
            ASSERT_EQ(host->mHost.Messages().size(), 1u) << message;
            EXPECT_THAT(host->mHost.Messages()[0].mText, testing::HasSubstr(message));
            EXPECT_EQ(host->Alpha().mMass, 0.0);
        }
    }
}

// The pivot cross keeps its size against the picture: at scale 0.5 its arms span half the
// columns they span at scale 1. The model's splats are cropped away; its pivot lies off the
// frame's centre and off pixel edges.
TEST_F(EffectRenderTest, PivotCrossScalesWithTheRender) {
    constexpr const char* kModel1ShowPivot = "626";
    constexpr const char* kModel1CropEnabled = "16";
    constexpr const char* kModel1CropCenter = "18";
    auto host = MakeHost(HostKind::Generic);
    host->SetPath(kModel1Path, File("one.ply", {RoundSplat({0.0, 0.0, 0.0})}));
    host->Set(kModel1ShowPivot, {{1}, {}, {}});
    host->Set(kModel1CropEnabled, {{1}, {}, {}});
    host->Set(kModel1CropCenter, {{}, {1e9, 1e9, 1e9}, {}});
    const double z = 10.0 * kGenericScale;
    const glm::dvec2 offset = glm::dvec2(4.5, 3.5) / ViewOf(HostKind::Generic).mFocal * z;
    host->Set(kModel1Position, {{}, {offset.x, offset.y, z}, {}});
    // The columns from the first lit pixel to the last.
    const auto span = [&] {
        int first = host->mWidth;
        int last = -1;
        const std::vector<glm::vec4> pixels = host->Image();
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i].a > 0.0f) {
                first = std::min(first, int(i % size_t(host->mWidth)));
                last = std::max(last, int(i % size_t(host->mWidth)));
            }
        }
        return last - first + 1;
    };
    ASSERT_EQ(host->Render(), kOfxStatOK);
    const int full = span();
    ASSERT_EQ(host->Render(kSize / 2, kSize / 2, 0.0, 0.5), kOfxStatOK);
    const int half = span();
    // The whole cross lies inside the full frame: 100 columns.
    EXPECT_GT(full, 50);
    EXPECT_LT(full, kSize - 8);
    EXPECT_NEAR(half, full / 2.0, 1.0) << full;
}

// A host may ask for part of the frame: an image whose bounds are a sub-rectangle of the frame,
// or a window of a whole-frame image. Either shows the same pixels as that area of a full render.
TEST_F(EffectRenderTest, PartOfTheFrameShowsThatAreaOfAFullRender) {
    const std::vector<OfxRectI> parts = {{0, 0, 64, 64}, {64, 64, 128, 128}, {40, 72, 104, 128}, {16, 8, 128, 56}};
    for (const HostKind kind : kHosts) {
        SCOPED_TRACE(int(kind));
        auto host = MakeHost(kind);
        host->SetPath(kModel1Path, File("five.ply", ScatteredSplats(ViewOf(kind), 1.92)));
        ASSERT_EQ(host->Render(), kOfxStatOK);
        ExpectPartsOfTheWhole(*host, host->Image(), {0, 0, kSize, kSize}, parts, 1.0);
    }
}

TEST_F(EffectRenderTest, CameraTranslationRotationAndAngleOfView) {
    const glm::dvec3 world = glm::dvec3(0.5, 0.25, 10.0) * kGenericScale;
    const View view = ViewOf(HostKind::Generic);
    auto host = MakeHost(HostKind::Generic);
    host->SetPath(kModel1Path, File("one.ply", {RoundSplat(world / kGenericScale)}));

    const glm::dvec3 delta(300.0, -200.0, 0.0);
    host->Set(kCameraTranslation, {{}, {delta.x, delta.y, delta.z}, {}});
    ASSERT_EQ(host->Render(), kOfxStatOK);
    ExpectNear(host->Alpha().mCentroid, view.Project(world - delta), 0.25, "translated");
    host->Set(kCameraTranslation, {{}, {0.0, 0.0, 0.0}, {}});

    const double angle = glm::radians(4.0);
    const double c = std::cos(angle), s = std::sin(angle);
    struct Case {
        const char* id;
        glm::dvec3 camera;  // the world point seen through the rotation alone
    };
    const Case cases[] = {
        {kCameraRotationX, {world.x, c * world.y + s * world.z, -s * world.y + c * world.z}},  // Rx(-a)
        {kCameraRotationY, {c * world.x + s * world.z, world.y, -s * world.x + c * world.z}},   // Ry(a)
        {kCameraRotationZ, {c * world.x - s * world.y, s * world.x + c * world.y, world.z}},    // Rz(a)
    };
    for (const Case& rotation : cases) {
        host->Set(rotation.id, {{}, {4.0}, {}});
        ASSERT_EQ(host->Render(), kOfxStatOK);
        ExpectNear(host->Alpha().mCentroid, view.Project(rotation.camera), 0.25, rotation.id);
        host->Set(rotation.id, {{}, {0.0}, {}});
    }

    // A wide splat, so that the rasteriser's low-pass filter hardly widens it.
    host->SetPath(kModel1Path, File("wide.ply", {RoundSplat(world / kGenericScale, 1.0f)}));
    ASSERT_EQ(host->Render(), kOfxStatOK);
    const Footprint wide = host->Alpha();
    host->Set(kCameraAngleOfView, {{}, {60.0}, {}});
    ASSERT_EQ(host->Render(), kOfxStatOK);
    const Footprint narrow = host->Alpha();
    const double ratio = std::tan(glm::radians(45.0)) / std::tan(glm::radians(30.0));
    const glm::dvec2 centre(kSize / 2.0);
    EXPECT_NEAR(glm::length(narrow.mCentroid - centre) / glm::length(wide.mCentroid - centre), ratio, 0.02 * ratio);
    EXPECT_NEAR(narrow.mSpread / wide.mSpread, ratio, 0.02 * ratio);
}

TEST_F(EffectRenderTest, NukeFocalLengthAndAperturesAct) {
    const glm::dvec3 file(0.5, 0.25, 10.0);
    View view = ViewOf(HostKind::Nuke);
    auto host = MakeHost(HostKind::Nuke);
    host->SetPath(kModel1Path, File("one.ply", {RoundSplat(file)}));
    host->Set(kCameraFocalLength, {{}, {35.0}, {}});
    host->Set(kCameraHorizontalAperture, {{}, {36.0}, {}});
    host->Set(kCameraVerticalAperture, {{}, {24.0}, {}});
    view.mFocal = {35.0 * kSize / 36.0, 35.0 * kSize / 24.0};
    ASSERT_EQ(host->Render(), kOfxStatOK);
    ExpectNear(host->Alpha().mCentroid, view.Project(file * view.mScale), 0.25, "Nuke film back");
}

TEST_F(EffectRenderTest, DaVinciTargetCentresTheSplat) {
    const glm::dvec3 file(0.5, 0.25, 10.0);
    auto host = MakeHost(HostKind::DaVinciResolve);
    host->SetPath(kModel1Path, File("one.ply", {RoundSplat(file)}));
    // Host points are the scene's over (w, -w, -w), and the file's units are w scene units.
    host->Set(kCameraTarget, {{}, {file.x, -file.y, -file.z}, {}});
    host->Set(kCameraUseTarget, {{1}, {}, {}});
    ASSERT_EQ(host->Render(), kOfxStatOK);
    ExpectNear(host->Alpha().mCentroid, glm::dvec2(kSize / 2.0), 0.25, "aimed");
}

TEST_F(EffectRenderTest, ProgressShowsNewFilesOnly) {
    auto host = MakeHost(HostKind::Generic);
    const auto a = File("a.ply", {RoundSplat({0, 0, 10})});
    const auto b = File("b.ply", {RoundSplat({1, 0, 10})});
    const auto c = File("c.ply", {RoundSplat({-1, 0, 10})});
    const auto bad = mFolder / "bad.ply";
    plywriter::WriteRawFile(bad, "ply\nformat ascii 1.0\nend_header\n");

    ASSERT_EQ(host->Render(), kOfxStatOK);  // no model
    EXPECT_TRUE(host->Progress().empty());
    EXPECT_EQ(host->Alpha().mMass, 0.0);

    host->SetPath(kModel1Path, a);
    host->mHost.ClearLogs();
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_THAT(host->Progress(), ElementsAre("start Loading Models LoadingModels", "update 0.333333",
                                              "update 0.666667", "update 1", "end"));

    host->SetPath(kModel2Path, b);
    host->SetPath(kModel3Path, bad);
    host->SetPath(kModel4Path, c);
    host->mHost.ClearLogs();
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_THAT(host->Progress(), ElementsAre("start Loading Models LoadingModels", "update 0.2", "update 0.4",
                                              "update 0.6", "update 1", "end"));
    EXPECT_THAT(host->Messages(), ElementsAre(LoadFailure(bad, "Unexpected file format.")));

    host->Set(kModel1Shown, {{0}, {}, {}});
    host->SetPath(kModel2Path, "");
    host->SetPath(kModel3Path, "");
    host->SetPath(kModel4Path, "");
    host->mHost.ClearLogs();
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_TRUE(host->Progress().empty());
    EXPECT_EQ(host->Alpha().mMass, 0.0);
}

TEST_F(EffectRenderTest, CachedModelsAreDrawnWithoutTheirFilesUntilUnload) {
    auto host = MakeHost(HostKind::Generic);
    const auto path = File("a.ply", {RoundSplat({0, 0, 10})});
    host->SetPath(kModel1Path, path);
    ASSERT_EQ(host->Render(), kOfxStatOK);
    const Footprint first = host->Alpha();
    std::filesystem::remove(path);
    host->mHost.ClearLogs();
    ASSERT_EQ(host->Render(kSize, kSize, 5.0), kOfxStatOK);
    EXPECT_NEAR(host->Alpha().mMass, first.mMass, 1e-6 * first.mMass);
    host->Set(kCameraTranslation, {{}, {100.0, 0.0, 0.0}, {}});
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_NEAR(host->Alpha().mMass, first.mMass, 0.02 * first.mMass);
    EXPECT_TRUE(host->Progress().empty());

    // A fresh load reads the file again: it is gone, so nothing is drawn.
    host->mHost.DestroyInstance(*host->mInstance);
    ASSERT_EQ(host->mHost.Unload(), kOfxStatOK);
    ASSERT_EQ(host->mHost.Load(), kOfxStatOK);
    host->CreateInstance();
    host->SetPath(kModel1Path, path);
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_EQ(host->Alpha().mMass, 0.0);
    WriteSplatFile(path, {RoundSplat({0, 0, 10})});
    ASSERT_EQ(host->Render(), kOfxStatOK);  // and once the file is back, it is read again
    EXPECT_GT(host->Alpha().mMass, 1.0);
}

TEST_F(EffectRenderTest, ABadFileBesideAGoodOneIsLeftOutUntilRepaired) {
    auto host = MakeHost(HostKind::Generic);
    const auto good = File("good.ply", {RoundSplat({-1, 0, 10})});
    const auto bad = mFolder / "bad.ply";
    plywriter::WriteRawFile(bad, "ply\nformat binary_little_endian 1.0\nelement vertex 1\n");
    host->SetPath(kModel1Path, good);
    host->SetPath(kModel2Path, bad);
    host->mHost.ClearLogs();
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_THAT(host->Messages(), ElementsAre(LoadFailure(bad, "Unexpected file format.")));
    const Footprint alone = host->Alpha();
    EXPECT_GT(alone.mMass, 1.0);

    WriteSplatFile(bad, {RoundSplat({1, 0, 10})});
    ASSERT_EQ(host->Render(), kOfxStatOK);
    const Footprint both = host->Alpha();
    EXPECT_NEAR(both.mMass, 2.0 * alone.mMass, 1e-3 * alone.mMass);
    EXPECT_NEAR(both.mCentroid.x, kSize / 2.0, 0.25);
}

// A project reopened while model 1's file is missing or broken: the instance holds the path from
// the start and the effect hears of no change. The first render reports the reader's complaint
// once and draws the other model; later renders stay silent until the file changes: broken
// another way it is reported anew, repaired it is drawn.
TEST_F(EffectRenderTest, AFileBrokenWhenTheProjectOpensIsReportedOnceUntilItChanges) {
    const glm::dvec3 other(-1.0, 0.0, 10.0);
    const glm::dvec3 repaired(1.0, 0.0, 10.0);
    const size_t stride = plywriter::EncodeRecord(RoundSplat(repaired), plywriter::Layout{0, false, false}).size();
    struct Case {
        const char* mName;
        std::function<void(const std::filesystem::path&)> mWrite;
        std::string mComplaint;
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}, "Failed to open the file."},
        {"empty", [](const std::filesystem::path& path) { plywriter::WriteRawFile(path, ""); },
         "Unexpected file format."},
        {"truncated",
         [&](const std::filesystem::path& path) {
             WriteSplatFile(path, {RoundSplat(repaired), RoundSplat(repaired)});
             std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
         },
         fmt::format("File is truncated. Header declares 2 splats of {} bytes but the file has {} bytes of splat data.",
                     stride, 2 * stride - 10)},
    };
    const auto good = File("other.ply", {RoundSplat(other)});
    const glm::dvec2 otherPixel = ViewOf(HostKind::Generic).Project(other * kGenericScale);
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.mName);
        const auto path = mFolder / (std::string(broken.mName) + ".ply");
        broken.mWrite(path);
        auto host = MakeHost(HostKind::Generic);
        host->Reopen({{kModel1Path, PathValue(path)}, {kModel2Path, PathValue(good)}});
        host->mHost.ClearLogs();
        ASSERT_EQ(host->Render(), kOfxStatOK);
        EXPECT_THAT(host->Messages(), ElementsAre(LoadFailure(path, broken.mComplaint)));
        const Footprint alone = host->Alpha();
        ExpectNear(alone.mCentroid, otherPixel, 0.25, "the other model");

        host->mHost.ClearLogs();
        ASSERT_EQ(host->Render(), kOfxStatOK);
        EXPECT_THAT(host->Messages(), IsEmpty());
        EXPECT_EQ(host->mInstance->GetParam(kModel1Path).Value().mText, path.string());
        EXPECT_NEAR(host->Alpha().mMass, alone.mMass, 1e-6 * alone.mMass);

        plywriter::WriteRawFile(path, "ply\nformat ascii 1.0\nend_header\n");
        host->mHost.ClearLogs();
        ASSERT_EQ(host->Render(), kOfxStatOK);
        ASSERT_EQ(host->Render(), kOfxStatOK);
        EXPECT_THAT(host->Messages(), ElementsAre(LoadFailure(path, "Unexpected file format.")));

        WriteSplatFile(path, {RoundSplat(repaired)});
        host->mHost.ClearLogs();
        ASSERT_EQ(host->Render(), kOfxStatOK);
        EXPECT_THAT(host->Messages(), IsEmpty());
        const Footprint both = host->Alpha();
        EXPECT_NEAR(both.mMass, 2.0 * alone.mMass, 1e-3 * alone.mMass);
        EXPECT_NEAR(both.mCentroid.x, kSize / 2.0, 0.25);
    }
}

// Every shown model failing: nothing is drawn, the bar that their two new files started is
// closed, and each file's failure is reported once (model 3 names model 2's file).
TEST_F(EffectRenderTest, EveryShownModelFailingDrawsNothingEndsTheBarAndReportsEachFileOnce) {
    const auto missing = mFolder / "missing.ply";
    const auto empty = mFolder / "empty.ply";
    plywriter::WriteRawFile(empty, "");
    auto host = MakeHost(HostKind::Generic);
    host->Reopen({{kModel1Path, PathValue(missing)}, {kModel2Path, PathValue(empty)}, {kModel3Path, PathValue(empty)}});
    host->mHost.ClearLogs();
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_EQ(host->Alpha().mMass, 0.0);
    EXPECT_THAT(host->Progress(), ElementsAre("start Loading Models LoadingModels", "update 0.25", "update 1", "end"));
    EXPECT_THAT(host->Messages(),
                ElementsAre(LoadFailure(missing, "Failed to open the file."),
                            LoadFailure(empty, "Unexpected file format.")));

    host->mHost.ClearLogs();
    ASSERT_EQ(host->Render(), kOfxStatOK);
    EXPECT_THAT(host->Messages(), IsEmpty());
    EXPECT_THAT(host->Progress(), IsEmpty());
}

TEST_F(EffectRenderTest, UnsupportedOriginFailsTheRenderAndEndsTheBar) {
    ofxhost::HostProfile profile = EffectHost::Profile(HostKind::Generic);
    profile.mNativeOrigin = kOfxHostNativeOriginCenter;
    EffectHost host(HostKind::Generic, profile);
    host.SetPath(kModel1Path, File("a.ply", {RoundSplat({0, 0, 10})}));
    host.mHost.ClearLogs();
    EXPECT_EQ(host.Render(), kOfxStatFailed);
    ASSERT_FALSE(host.mHost.Messages().empty());
    EXPECT_THAT(host.mHost.Messages().back().mText,
                testing::HasSubstr("Unsupported native origin tq::NativeOrigin::Center."));
    EXPECT_THAT(host.Progress(), ElementsAre("start Loading Models LoadingModels", "update 0.333333",
                                             "update 0.666667", "end"));
}

TEST_F(EffectRenderTest, AFlattenedModelDrawsFiniteColours) {
    plywriter::Splat splat = RoundSplat({0, 0, 0});
    splat.mRest[0] = glm::vec3(0.3f, -0.2f, 0.1f);
    splat.mRest[1] = glm::vec3(-0.1f, 0.4f, 0.2f);
    splat.mRest[2] = glm::vec3(0.2f, 0.1f, -0.3f);
    auto host = MakeHost(HostKind::Generic);
    host->SetPath(kModel1Path, File("flat.ply", {splat}, 1));
    host->Set(kModel1UniformScale, {{0}, {}, {}});
    host->Set(kModel1ZScale, {{}, {0.0}, {}});
    host->Set(kModel1Position, {{}, {0.0, 0.0, 10.0 * kGenericScale}, {}});
    ASSERT_EQ(host->Render(), kOfxStatOK);
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const glm::vec4 pixel = host->Pixel(column, row);
            ASSERT_TRUE(std::isfinite(pixel.r) && std::isfinite(pixel.g) && std::isfinite(pixel.b) &&
                        std::isfinite(pixel.a))
                << column << ", " << row;
        }
    }
    EXPECT_GT(host->Alpha().mMass, 0.0);
}

}  // namespace
