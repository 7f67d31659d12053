// The real bundle, loaded by ofxhost as a generic host, draws a model's pivot preview: three
// arms tinted red, green and blue, each a line through the projected pivot.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "PlyWriter/SplatFile.h"
#include "ofxhost/Host.h"

namespace {

constexpr int kSize = 64;

ofxhost::ParamValue Ints(std::vector<int> values) { return {std::move(values), {}, {}}; }
ofxhost::ParamValue Doubles(std::vector<double> values) { return {{}, std::move(values), {}}; }
ofxhost::ParamValue Text(std::string text) { return {{}, {}, std::move(text)}; }

// The arm a pixel belongs to by its colour, an arm's tint at 0.7 over transparent black; -1 for
// any other colour.
int ArmOf(const glm::vec4& pixel) {
    const glm::vec3 tints[3] = {{1, 0.4f, 0.4f}, {0.4f, 1, 0.4f}, {0.4f, 0.4f, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        if (glm::all(glm::lessThan(glm::abs(pixel - glm::vec4(0.7f * tints[axis], 0.7f)), glm::vec4(1e-3f)))) {
            return axis;
        }
    }
    return -1;
}

// The pivot preview of a model at the origin, its splats cropped away, seen by a camera far back
// along -z and turned by `rotation` (degrees about x, y and z), rendered into a width × height
// frame. The host names of "1 Model", "1 Show Pivot", "1 Transform X, Y and Z Rotation",
// "1 Crop Shape Enabled", "1 Crop Shape Center" and the camera's "Translation".
class PivotPreview {
public:
    void Render(int width, int height, const glm::dvec3& rotation) {
        const auto folder = std::filesystem::path(NIMBREL_BINARY_DIR) / "effect-fixtures" / "EffectGizmos";
        std::filesystem::create_directories(folder);
        const auto file = folder / "model.ply";
        plywriter::WriteRandomSplatFile(file, 16, 1, plywriter::Layout{0, true, false});
        ofxhost::HostProfile profile = ofxhost::HostProfile::For(ofxhost::HostKind::Generic);
        profile.mProjectWidth = width;
        profile.mProjectHeight = height;
        ofxhost::Host host(ofxhost::HostKind::Generic, profile);
        host.LoadBundle(NIMBREL_BUNDLE);
        ASSERT_EQ(host.Load(), kOfxStatOK);
        ASSERT_EQ(host.Describe(), kOfxStatOK);
        ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
        ofxhost::Effect* instance = nullptr;
        ASSERT_EQ(host.CreateInstance(kOfxImageEffectContextFilter, &instance), kOfxStatOK);
        instance->GetParam("3").SetValue(Text(file.string()));
        instance->GetParam("626").SetValue(Ints({1}));
        instance->GetParam("35").SetValue(Doubles({rotation.x}));
        instance->GetParam("36").SetValue(Doubles({rotation.y}));
        instance->GetParam("37").SetValue(Doubles({rotation.z}));
        instance->GetParam("16").SetValue(Ints({1}));
        instance->GetParam("18").SetValue(Doubles({1e9, 1e9, 1e9}));
        instance->GetParam("2142").SetValue(Doubles({0, 0, -20000}));
        ofxhost::Clip& output = *instance->FindClip(kOfxImageEffectOutputClipName);
        ofxhost::ImageSpec spec;
        spec.mBounds = {0, 0, width, height};
        spec.mRowBytes = width * int(sizeof(glm::vec4));
        output.SetImage(spec);
        ASSERT_EQ(host.Render(*instance, 0.0), kOfxStatOK);
        mWidth = width;
        mPixels.resize(size_t(width) * size_t(height));
        std::memcpy(mPixels.data(), output.ImageData(), mPixels.size() * sizeof(glm::vec4));
        host.DestroyInstance(*instance);
        host.Unload();
    }

    // The pixel in `row` of the image (rows as the image stores them) and `column`.
    const glm::vec4& At(int column, int row) const { return mPixels[size_t(row) * size_t(mWidth) + size_t(column)]; }

private:
    int mWidth = 0;
    std::vector<glm::vec4> mPixels;
};

TEST(EffectGizmos, PivotPreviewDrawsThreeTintedArmsThroughThePivot) {
    // Turned so that no arm points at the camera or runs along pixel edges.
    PivotPreview preview;
    ASSERT_NO_FATAL_FAILURE(preview.Render(kSize, kSize, {30, 40, 20}));

    // The pivot projects to the frame's centre; every pixel of an arm's tint lies on one line
    // through it, and nothing else is drawn.
    const glm::vec2 pivot(kSize / 2.0f);
    std::map<int, std::vector<float>> angles;
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const glm::vec4& pixel = preview.At(column, row);
            const int arm = ArmOf(pixel);
            const glm::vec2 offset = glm::vec2(column + 0.5f, row + 0.5f) - pivot;
            if (glm::length(offset) >= 3.0f) {
                ASSERT_TRUE(arm >= 0 || pixel == glm::vec4(0.0f)) << column << ", " << row;
            }
            if (arm >= 0 && glm::length(offset) >= 8.0f) {
                angles[arm].push_back(std::atan2(offset.y, offset.x));
            }
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        ASSERT_GE(angles[axis].size(), 8u);
        const float direction = angles[axis].front();
        for (const float angle : angles[axis]) {
            // Either half of the line: the angle up to a half turn.
            EXPECT_LT(std::abs(std::remainder(angle - direction, float(M_PI))), 0.1f);
        }
    }
}

// Unturned at the centre of an even-sized frame, the x and y arms run exactly along the pixel
// edges through the centre. Each lights one side of its edge: the rasteriser's row above the
// horizontal one (row 239 as the image stores its rows) and the column right of the vertical one.
TEST(EffectGizmos, PivotArmsOnPixelEdgesLightOneSideOfThem) {
    constexpr int kWidth = 640, kHeight = 480;
    PivotPreview preview;
    ASSERT_NO_FATAL_FAILURE(preview.Render(kWidth, kHeight, {0, 0, 0}));
    int horizontal = 0, vertical = 0;
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            const glm::vec4& pixel = preview.At(column, row);
            if (pixel == glm::vec4(0.0f)) continue;
            ASSERT_TRUE(row == kHeight / 2 - 1 || column == kWidth / 2) << column << ", " << row;
            horizontal += ArmOf(pixel) == 0;
            vertical += ArmOf(pixel) == 1;
        }
    }
    EXPECT_GE(horizontal, 8);
    EXPECT_GE(vertical, 8);
}

}  // namespace
