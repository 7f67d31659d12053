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

TEST(EffectGizmos, PivotPreviewDrawsThreeTintedArmsThroughThePivot) {
    const auto folder = std::filesystem::path(NIMBREL_BINARY_DIR) / "effect-fixtures" / "EffectGizmos";
    std::filesystem::create_directories(folder);
    const auto file = folder / "model.ply";
    plywriter::WriteRandomSplatFile(file, 16, 1, plywriter::Layout{0, true, false});
    ofxhost::HostProfile profile = ofxhost::HostProfile::For(ofxhost::HostKind::Generic);
    profile.mProjectWidth = kSize;
    profile.mProjectHeight = kSize;
    ofxhost::Host host(ofxhost::HostKind::Generic, profile);
    host.LoadBundle(NIMBREL_BUNDLE);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    ASSERT_EQ(host.Describe(), kOfxStatOK);
    ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    ofxhost::Effect* instance = nullptr;
    ASSERT_EQ(host.CreateInstance(kOfxImageEffectContextFilter, &instance), kOfxStatOK);

    // The model at the origin, on the axis of a camera far back along -z, turned so that no arm
    // points at the camera or runs along pixel edges, its splats cropped away. The host names of
    // "1 Model", "1 Show Pivot", "1 Transform X, Y and Z Rotation", "1 Crop Shape Enabled",
    // "1 Crop Shape Center" and the camera's "Translation".
    instance->GetParam("3").SetValue(Text(file.string()));
    instance->GetParam("626").SetValue(Ints({1}));
    instance->GetParam("35").SetValue(Doubles({30}));
    instance->GetParam("36").SetValue(Doubles({40}));
    instance->GetParam("37").SetValue(Doubles({20}));
    instance->GetParam("16").SetValue(Ints({1}));
    instance->GetParam("18").SetValue(Doubles({1e9, 1e9, 1e9}));
    instance->GetParam("2142").SetValue(Doubles({0, 0, -20000}));
    ofxhost::Clip& output = *instance->FindClip(kOfxImageEffectOutputClipName);
    ofxhost::ImageSpec spec;
    spec.mBounds = {0, 0, kSize, kSize};
    spec.mRowBytes = kSize * int(sizeof(glm::vec4));
    output.SetImage(spec);
    ASSERT_EQ(host.Render(*instance, 0.0), kOfxStatOK);

    // The pivot projects to the frame's centre; every pixel of an arm's tint lies on one line
    // through it, and nothing else is drawn.
    const glm::vec2 pivot(kSize / 2.0f);
    std::map<int, std::vector<float>> angles;
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            glm::vec4 pixel;
            std::memcpy(&pixel, output.ImageData() + row * spec.mRowBytes + column * sizeof(glm::vec4), sizeof pixel);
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
    host.DestroyInstance(*instance);
    host.Unload();
}

}  // namespace
