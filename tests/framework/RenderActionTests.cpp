// The render and region-of-definition actions through the pattern bundle loaded by ofxhost: host
// pixels against the frame positions they stand for, on every host kind, depth and origin,
// tiled and not; failures; regions; and the real effect's transparent black.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mtl/Half.h>
#include <nlohmann/json.hpp>

#include "PatternEffect.h"
#include "ofxhost/Host.h"

namespace {

using nlohmann::json;
using ofxhost::HostKind;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPoison = 0xCD;
constexpr int kGuard = 32;

struct Depth {
    const char* mName;
    int mChannelBytes;
};
const Depth kDepths[] = {{kOfxBitDepthByte, 1}, {kOfxBitDepthShort, 2}, {kOfxBitDepthHalf, 2}, {kOfxBitDepthFloat, 4}};

// One channel value k / 255 as the host's depth stores it.
Bytes Encoded(const Depth& depth, int k) {
    Bytes bytes(size_t(depth.mChannelBytes));
    const std::string name = depth.mName;
    if (name == kOfxBitDepthByte) {
        bytes[0] = uint8_t(k);
    } else if (name == kOfxBitDepthShort) {
        const auto value = uint16_t(257 * k);
        std::memcpy(bytes.data(), &value, 2);
    } else if (name == kOfxBitDepthHalf) {
        const uint16_t value = mtl::FloatToHalf(float(k) / 255.0f);
        std::memcpy(bytes.data(), &value, 2);
    } else {
        const float value = float(k) / 255.0f;
        std::memcpy(bytes.data(), &value, 4);
    }
    return bytes;
}

int Mod256(int64_t value) { return int(((value % 256) + 256) % 256); }

struct Render {
    OfxStatus mStatus = kOfxStatOK;
    std::vector<json> mTiles;  // the DrawInfo each tile reported
    std::vector<std::string> mOtherMessages;
};

// A loaded pattern bundle with one instance; its output image is set per render.
class PatternHost {
public:
    PatternHost(HostKind kind, int maxTexture = 0, bool capture = false, const char* bundle = PATTERN_BUNDLE)
        : mHost(kind) {
        mHost.SetTestDevice(maxTexture, capture);
        mHost.LoadBundle(bundle);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
        EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextFilter, &mInstance), kOfxStatOK);
    }
    ~PatternHost() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
    }

    ofxhost::Clip& Output() { return *mInstance->FindClip(kOfxImageEffectOutputClipName); }

    // Sets the output image (guarded, poisoned) and renders it.
    Render RenderImage(const ofxhost::ImageSpec& spec, double time = 0.0, OfxPointD scale = {1.0, 1.0}) {
        ofxhost::ImageSpec guarded = spec;
        guarded.mGuardBytes = kGuard;
        Output().SetImage(guarded);
        std::fill(Output().mPixels.begin(), Output().mPixels.end(), kPoison);
        mHost.ClearLogs();
        Render render;
        render.mStatus = mHost.Render(*mInstance, time, scale);
        for (const auto& message : mHost.Messages()) {
            const json parsed = json::parse(message.mText, nullptr, false);
            if (parsed.is_object() && parsed.contains("pivotX")) {
                render.mTiles.push_back(parsed);
            } else {
                render.mOtherMessages.push_back(message.mText);
            }
        }
        return render;
    }

    bool GuardsIntact() {
        const auto& pixels = Output().mPixels;
        const auto poisoned = [](auto first, auto last) {
            return std::all_of(first, last, [](uint8_t b) { return b == kPoison; });
        };
        return poisoned(pixels.begin(), pixels.begin() + kGuard) && poisoned(pixels.end() - kGuard, pixels.end());
    }

    Bytes Pixel(int x, int y, int pixelBytes) {
        const uint8_t* p = Output().ImageData() + int64_t(y) * Output().mImage->mRowBytes + int64_t(x) * pixelBytes;
        return Bytes(p, p + pixelBytes);
    }

    // Every host pixel (c, r), r counted from the first row in memory, holds column pivotX + c
    // and row pivotY + H - 1 - r (top-left: pivotY + r), the slider's blue and alpha 1.
    void ExpectPattern(const Depth& depth, int pivotX, int pivotY, bool topLeft, int blue) {
        const ofxhost::ImageSpec& spec = *Output().mImage;
        const int width = spec.mBounds.x2 - spec.mBounds.x1;
        const int height = spec.mBounds.y2 - spec.mBounds.y1;
        const int pixelBytes = 4 * depth.mChannelBytes;
        for (int r = 0; r < height; ++r) {
            const int64_t row = topLeft ? int64_t(pivotY) + r : int64_t(pivotY) + height - 1 - r;
            for (int c = 0; c < width; ++c) {
                Bytes expected;
                for (const int k : {Mod256(int64_t(pivotX) + c), Mod256(row), blue, 255}) {
                    const Bytes channel = Encoded(depth, k);
                    expected.insert(expected.end(), channel.begin(), channel.end());
                }
                ASSERT_EQ(Pixel(c, r, pixelBytes), expected) << depth.mName << " at " << c << ", " << r;
            }
        }
        EXPECT_TRUE(GuardsIntact());
    }

    void Set(const char* id, ofxhost::ParamValue value) { mInstance->GetParam(id).SetValue(std::move(value)); }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
};

ofxhost::ImageSpec Spec(OfxRectI bounds, const Depth& depth, int padding = 0,
                        const char* premultiplication = kOfxImagePreMultiplied) {
    ofxhost::ImageSpec spec;
    spec.mBounds = bounds;
    spec.mRowBytes = (bounds.x2 - bounds.x1) * 4 * depth.mChannelBytes + padding;
    spec.mPixelDepth = depth.mName;
    spec.mPreMultiplication = premultiplication;
    return spec;
}

// The blue slider's default 0.2 in U8 steps.
constexpr int kDefaultBlue = 51;

struct KindCase {
    HostKind mKind;
    bool mTopLeft;
    OfxPointD mScale;
};
const KindCase kKinds[] = {{HostKind::Generic, false, {0.5, 0.5}},
                           {HostKind::DaVinciResolve, true, {1.0, 1.0}},
                           {HostKind::Nuke, false, {0.5, 0.5}}};

// The pivot the render action gives the whole image: the offset below a top-left origin, else
// the rows from the top of the 1920 × 1080 frame (render-scaled on Nuke) to the image's top.
int BasePivotY(const KindCase& kind, OfxRectI bounds) {
    if (kind.mTopLeft) {
        return bounds.y1;
    }
    const double scale = kind.mKind == HostKind::Nuke ? kind.mScale.y : 1.0;
    return int(std::trunc(1080.0 * scale)) - bounds.y2;
}

TEST(RenderActionTest, FillsEveryDepthOnEveryHostKind) {
    const OfxRectI bounds{-3, 5, 17, 16};  // 20 × 11
    for (const KindCase& kind : kKinds) {
        PatternHost host(kind.mKind);
        for (const Depth& depth : kDepths) {
            for (const char* premultiplication : {kOfxImagePreMultiplied, kOfxImageUnPreMultiplied}) {
                SCOPED_TRACE(::testing::Message() << int(kind.mKind) << " " << depth.mName << " " << premultiplication);
                const Render render = host.RenderImage(Spec(bounds, depth, 12, premultiplication), 0.0, kind.mScale);
                ASSERT_EQ(render.mStatus, kOfxStatOK);
                ASSERT_EQ(render.mTiles.size(), 1u);
                const json& tile = render.mTiles[0];
                const float scale = kind.mKind == HostKind::Nuke ? 0.5f : 1.0f;
                EXPECT_EQ(tile["scaleX"], scale);
                EXPECT_EQ(tile["scaleY"], scale);
                EXPECT_EQ(tile["pivotX"], bounds.x1);
                EXPECT_EQ(tile["pivotY"], BasePivotY(kind, bounds));
                EXPECT_EQ(tile["origin"], kind.mTopLeft ? 1 : 0);
                EXPECT_EQ(tile["lights"], 0);
                EXPECT_EQ(tile["lightsPointerNull"], true);
                EXPECT_EQ(tile["camera"]["mCameraType"], 0);
                host.ExpectPattern(depth, bounds.x1, BasePivotY(kind, bounds), kind.mTopLeft, kDefaultBlue);
            }
        }
        EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
    }
}

// A device of at most 4 texels a side: 20 × 11 in uneven tiles, column by column, equals the
// untiled output byte for byte.
TEST(RenderActionTest, TiledOutputEqualsUntiled) {
    const OfxRectI bounds{2, 1, 22, 12};
    for (const KindCase& kind : kKinds) {
        for (const Depth& depth : {kDepths[0], kDepths[3]}) {
            SCOPED_TRACE(::testing::Message() << int(kind.mKind) << " " << depth.mName);
            std::vector<uint8_t> whole;
            {
                PatternHost host(kind.mKind);
                ASSERT_EQ(host.RenderImage(Spec(bounds, depth, 4), 0.0, kind.mScale).mStatus, kOfxStatOK);
                whole = host.Output().mPixels;
            }
            PatternHost host(kind.mKind, 4);
            const Render render = host.RenderImage(Spec(bounds, depth, 4), 0.0, kind.mScale);
            ASSERT_EQ(render.mStatus, kOfxStatOK);
            EXPECT_EQ(host.Output().mPixels, whole);
            ASSERT_EQ(render.mTiles.size(), 15u);  // 5 columns × 3 rows
            for (size_t i = 0; i < render.mTiles.size(); ++i) {
                EXPECT_EQ(render.mTiles[i]["pivotX"], bounds.x1 + 4 * int(i / 3)) << i;
                EXPECT_EQ(render.mTiles[i]["width"], 4) << i;
                EXPECT_EQ(render.mTiles[i]["height"], i % 3 == 2 ? 3 : 4) << i;
            }
        }
    }
}

// Nuke, 1920 × 1080 project at render scale 0.5: the pivots of the whole and its two halves, and
// the halves equal the matching rows of the whole.
TEST(RenderActionTest, NukePivotCountsFromTheFrameTop) {
    PatternHost host(HostKind::Nuke);
    const Depth& depth = kDepths[0];
    const OfxRectI whole{0, 0, 960, 540}, lower{0, 0, 960, 270}, upper{0, 270, 960, 540};
    Render render = host.RenderImage(Spec(whole, depth), 0.0, {0.5, 0.5});
    EXPECT_EQ(render.mTiles.at(0)["pivotY"], 0);
    const std::vector<uint8_t> wholePixels = host.Output().mPixels;
    const size_t rowBytes = 960 * 4;
    for (const auto& [bounds, pivot, firstRow] : {std::tuple{lower, 270, 0}, std::tuple{upper, 0, 270}}) {
        render = host.RenderImage(Spec(bounds, depth), 0.0, {0.5, 0.5});
        EXPECT_EQ(render.mTiles.at(0)["pivotY"], pivot);
        const auto first = wholePixels.begin() + kGuard + ptrdiff_t(size_t(firstRow) * rowBytes);
        EXPECT_TRUE(std::equal(first, first + ptrdiff_t(270 * rowBytes), host.Output().ImageData()));
    }
}

TEST(RenderActionTest, RendersTheSliderAtTheActionsTime) {
    PatternHost host(HostKind::Generic);
    host.Set(pattern::kBlue, {{}, {0.4}, ""});
    host.mInstance->GetParam(pattern::kBlue).SetKey(5.0, {{}, {0.8}, ""});
    const OfxRectI bounds{0, 0, 3, 2};
    const int pivotY = BasePivotY(kKinds[0], bounds);
    ASSERT_EQ(host.RenderImage(Spec(bounds, kDepths[0]), 5.0).mStatus, kOfxStatOK);
    host.ExpectPattern(kDepths[0], 0, pivotY, false, 204);
    ASSERT_EQ(host.RenderImage(Spec(bounds, kDepths[0]), 0.0).mStatus, kOfxStatOK);
    host.ExpectPattern(kDepths[0], 0, pivotY, false, 102);
}

TEST(RenderActionTest, CameraOnlyWhenTheEffectNeedsOne) {
    PatternHost host(HostKind::Generic);
    host.Set(pattern::kCamera, {{1}, {}, ""});
    const Render render = host.RenderImage(Spec({0, 0, 2, 2}, kDepths[0]));
    ASSERT_EQ(render.mStatus, kOfxStatOK);
    EXPECT_EQ(render.mTiles.at(0)["camera"]["mFar"], 100.0);
    EXPECT_EQ(render.mTiles.at(0)["camera"]["mFocalLength"], 1920.0);
}

TEST(RenderActionTest, FailingDrawLeavesTheImageUntouchedAndReleased) {
    PatternHost host(HostKind::Generic);
    host.Set(pattern::kDraw, {{pattern::kThrow}, {}, ""});
    const Render render = host.RenderImage(Spec({0, 0, 5, 4}, kDepths[3]));
    EXPECT_EQ(render.mStatus, kOfxStatFailed);
    ASSERT_EQ(render.mOtherMessages.size(), 1u);
    EXPECT_NE(render.mOtherMessages[0].find(pattern::kDrawFailure), std::string::npos);
    EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
    EXPECT_TRUE(std::all_of(host.Output().mPixels.begin(), host.Output().mPixels.end(),
                            [](uint8_t b) { return b == kPoison; }));
}

TEST(RenderActionTest, NothingDrawnIsTransparentBlackInEveryDepth) {
    PatternHost host(HostKind::Nuke, 4);
    host.Set(pattern::kDraw, {{pattern::kNothing}, {}, ""});
    for (const Depth& depth : kDepths) {
        ASSERT_EQ(host.RenderImage(Spec({0, 0, 6, 5}, depth)).mStatus, kOfxStatOK) << depth.mName;
        const uint8_t* data = host.Output().ImageData();
        EXPECT_TRUE(std::all_of(data, data + 5 * host.Output().mImage->mRowBytes, [](uint8_t b) { return b == 0; }))
            << depth.mName;
        EXPECT_TRUE(host.GuardsIntact());
    }
}

TEST(RenderActionTest, FailedRenderScaleReadOnNuke) {
    PatternHost host(HostKind::Nuke);
    host.mHost.FailPropertyGet(kOfxImageEffectPropRenderScale, kOfxStatErrValue);
    const Render render = host.RenderImage(Spec({0, 0, 2, 2}, kDepths[0]));
    EXPECT_EQ(render.mStatus, kOfxStatErrValue);
    ASSERT_EQ(render.mOtherMessages.size(), 1u);
    EXPECT_NE(render.mOtherMessages[0].find("Failed to call GetPluginBase().GetPropHost()->propGetDoubleN( InArgs(), "
                                            "kOfxImageEffectPropRenderScale, 2, &scale.mX)"),
              std::string::npos);
    EXPECT_NE(render.mOtherMessages[0].find("DrawOFX"), std::string::npos);
    EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
}

TEST(RenderActionTest, RefusesABadHostImage) {
    PatternHost host(HostKind::Generic);
    ofxhost::ImageSpec shortRows = Spec({0, 0, 4, 2}, kDepths[3]);
    shortRows.mRowBytes = 4 * 16 - 1;
    ofxhost::ImageSpec upsideDown = Spec({0, 5, 4, 2}, kDepths[3]);
    for (const auto& spec : {shortRows, upsideDown}) {
        const Render render = host.RenderImage(spec);
        EXPECT_EQ(render.mStatus, kOfxStatFailed);
        EXPECT_EQ(render.mOtherMessages.size(), 1u);
        EXPECT_TRUE(render.mTiles.empty());
        EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
    }
    // An empty image is no fault: nothing to draw.
    const Render empty = host.RenderImage(Spec({0, 0, 0, 3}, kDepths[3]));
    EXPECT_EQ(empty.mStatus, kOfxStatOK);
    EXPECT_TRUE(empty.mTiles.empty());
    EXPECT_TRUE(empty.mOtherMessages.empty());
    EXPECT_TRUE(host.GuardsIntact());
}

OfxRectD Region(PatternHost& host, OfxStatus expected = kOfxStatOK) {
    OfxRectD region{};
    EXPECT_EQ(host.mHost.GetRegionOfDefinition(*host.mInstance, 0.0, {0.5, 0.5}, region), expected);
    return region;
}

void ExpectRegion(const OfxRectD& region, double x1, double y1, double x2, double y2) {
    EXPECT_EQ(region.x1, x1);
    EXPECT_EQ(region.y1, y1);
    EXPECT_EQ(region.x2, x2);
    EXPECT_EQ(region.y2, y2);
}

TEST(RegionOfDefinitionTest, AnswersEachKind) {
    PatternHost host(HostKind::Generic);
    host.Set(pattern::kRegionKind, {{1}, {}, ""});
    ExpectRegion(Region(host), -2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0);

    host.mInstance->FindClip(kOfxImageEffectSimpleSourceClipName)->mRegionOfDefinition = {0.5, 0.5, 100.9, 50.2};
    host.Set(pattern::kRegionKind, {{0}, {}, ""});
    ExpectRegion(Region(host), 0, 0, 100, 49);

    // Sums beyond int32 are formed exactly, and the render scale is not applied.
    host.Set(pattern::kRegionKind, {{2}, {}, ""});
    host.Set(pattern::kRegionX, {{2147483000}, {}, ""});
    host.Set(pattern::kRegionY, {{-2147483648}, {}, ""});
    host.Set(pattern::kRegionWidth, {{2000}, {}, ""});
    host.Set(pattern::kRegionHeight, {{-10}, {}, ""});
    ExpectRegion(Region(host), 2147483000.0, -2147483648.0, 2147485000.0, -2147483658.0);

    host.Set(pattern::kRegionKind, {{7}, {}, ""});
    host.mHost.ClearLogs();
    Region(host, kOfxStatFailed);
    ASSERT_EQ(host.mHost.Messages().size(), 1u);
    EXPECT_NE(host.mHost.Messages()[0].mText.find("Unexpected region of definition kind 7"), std::string::npos);
}

TEST(RegionOfDefinitionTest, FailedRenderScaleReadOnEveryHost) {
    PatternHost host(HostKind::Generic);
    host.mHost.FailPropertyGet(kOfxImageEffectPropRenderScale, kOfxStatErrValue);
    Region(host, kOfxStatErrValue);
    ASSERT_EQ(host.mHost.Messages().size(), 1u);
    EXPECT_NE(host.mHost.Messages()[0].mText.find("GetSpatialRoD"), std::string::npos);
}

// A capture request waits for a device that can capture; there, the drawing runs inside one
// capture that ends with the render, also when Draw throws, and the thread's effect cache is
// made again. Each tile reports the stand-in's capture starts and stops so far.
TEST(RenderCaptureTest, CapturesOnlyWhereSupported) {
    const auto expectCounts = [](const Render& render, int starts, int stops) {
        EXPECT_EQ(render.mTiles.at(0)["captureStarts"], starts);
        EXPECT_EQ(render.mTiles.at(0)["captureStops"], stops);
    };
    for (const bool supported : {false, true}) {
        SCOPED_TRACE(supported ? "capture supported" : "capture unsupported");
        const int once = supported ? 1 : 0;
        PatternHost host(HostKind::Generic, 0, supported);
        ASSERT_EQ(host.mHost.InstanceChanged(*host.mInstance, kOfxChangeUserEdited, kOfxTypeParameter,
                                             pattern::kCaptureFrame),
                  kOfxStatOK);
        const ofxhost::ImageSpec spec = Spec({0, 0, 2, 2}, kDepths[0]);
        const Render first = host.RenderImage(spec);
        ASSERT_EQ(first.mStatus, kOfxStatOK);
        EXPECT_EQ(first.mTiles.at(0)["capturing"], supported);
        expectCounts(first, once, 0);
        const int serial = first.mTiles.at(0)["cacheSerial"];
        const Render second = host.RenderImage(spec);
        EXPECT_EQ(second.mTiles.at(0)["capturing"], false);
        EXPECT_EQ(second.mTiles.at(0)["cacheSerial"], serial);
        expectCounts(second, once, once);

        host.Set(pattern::kDraw, {{pattern::kThrow}, {}, ""});
        host.mHost.InstanceChanged(*host.mInstance, kOfxChangeUserEdited, kOfxTypeParameter, pattern::kCaptureFrame);
        const Render throwing = host.RenderImage(spec);
        EXPECT_EQ(throwing.mStatus, kOfxStatFailed);
        EXPECT_EQ(throwing.mTiles.at(0)["capturing"], supported);
        expectCounts(throwing, 2 * once, once);
        host.Set(pattern::kDraw, {{pattern::kPattern}, {}, ""});
        const Render after = host.RenderImage(spec);
        EXPECT_EQ(after.mTiles.at(0)["capturing"], false);
        expectCounts(after, 2 * once, 2 * once);
        // Without support the request is still pending: it never reaches the device.
        EXPECT_EQ(after.mTiles.at(0)["cacheSerial"], supported ? serial + 1 : serial);
    }
}

// The real effect with no model set (or every model hidden) draws nothing: transparent black,
// without a message.
TEST(RenderActionTest, RealEffectRendersTransparentBlack) {
    PatternHost host(HostKind::Generic, 0, false, NIMBREL_BUNDLE);
    const Render render = host.RenderImage(Spec({0, 0, 8, 6}, kDepths[1]));
    EXPECT_EQ(render.mStatus, kOfxStatOK);
    EXPECT_TRUE(render.mOtherMessages.empty());
    const uint8_t* data = host.Output().ImageData();
    EXPECT_TRUE(std::all_of(data, data + 6 * host.Output().mImage->mRowBytes, [](uint8_t b) { return b == 0; }));
    OfxRectD region{};
    EXPECT_EQ(host.mHost.GetRegionOfDefinition(*host.mInstance, 0.0, {1.0, 1.0}, region), kOfxStatOK);
    ExpectRegion(region, -2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0);
}

}  // namespace
