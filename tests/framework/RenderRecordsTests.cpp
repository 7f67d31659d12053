/*
 * Tests the JSON conversions and math helpers that render records rely on. Glm vectors and
 * matrices are written as flat arrays of doubles in memory order, and read back from numbers or
 * booleans with checked access. The host-ordered rotation matrices, their inverses and quaternions
 * are checked against each other on every host kind. The record types' enum name tables and
 * field-by-field JSON forms are round-tripped, including what is left untouched on a failed or
 * partial read.
 */
#include <cmath>
#include <cstring>
#include <string>

#include <glm/gtc/constants.hpp>
#include <gtest/gtest.h>

#include "PluginBase/Misc/Json/GlmJson.h"
#include "PluginBase/Misc/RotationMatrices.h"
#include "PluginBase/RenderRecords.h"

namespace {

using nlohmann::json;
using tq::HostKind;

// glm matrices are column-major, so matrix[i / 4][i % 4] puts i at flat position i; the written
// array must list 0 to 15 in that order, each float widened to a double.
TEST(GlmJson, WritesFloatsWidenedInMemoryOrder) {
    glm::mat4 matrix;
    for (int i = 0; i < 16; ++i) {
        matrix[i / 4][i % 4] = static_cast<float>(i);
    }
    const json written = matrix;
    ASSERT_EQ(written.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(written[i], static_cast<double>(i));
    }
    EXPECT_EQ(written.get<glm::mat4>(), matrix);
    // 0.1f widened to double prints as 0.10000000149011612, so the writer emits the float's exact
    // value and never rounds it back to a short decimal.
    EXPECT_EQ(json(glm::vec3(0.1f, 0.0f, 1.0f)).dump(), "[0.10000000149011612,0.0,1.0]");
    EXPECT_EQ(json(glm::vec2(1.5f, -2.0f)).dump(), "[1.5,-2.0]");
    EXPECT_EQ(json(glm::vec4(1, 2, 3, 4)).dump(), "[1.0,2.0,3.0,4.0]");
}

// Booleans read as 1 or 0 and extra trailing elements are ignored. Too few elements, a string
// element, an object or a bare number all throw.
TEST(GlmJson, ReadsNumbersAndBooleansAndRefusesTheRest) {
    struct Case {
        const char* text;
        glm::vec3 expected;
    };
    const Case good[] = {
        {"[1, 2, 3]", {1, 2, 3}},
        {"[true, 0, 0]", {1, 0, 0}},
        {"[1, 2, 3, 4]", {1, 2, 3}},
        {"[0.5, -1e3, false]", {0.5f, -1000.0f, 0.0f}},
    };
    for (const auto& c : good) {
        EXPECT_EQ(json::parse(c.text).get<glm::vec3>(), c.expected) << c.text;
    }
    EXPECT_THROW(json::parse("[1, 2]").get<glm::vec3>(), json::out_of_range);
    EXPECT_THROW(json::parse("[1, \"2\", 3]").get<glm::vec3>(), json::type_error);
    EXPECT_THROW(json::parse("{\"x\": 1}").get<glm::vec3>(), json::type_error);
    EXPECT_THROW(json::parse("7").get<glm::vec2>(), json::type_error);
    // A mat4 needs 16 elements, so three of them fail the checked access with out_of_range and not
    // a type error.
    EXPECT_THROW(json::parse("[1, 2, 3]").get<glm::mat4>(), json::out_of_range);
}

// The image of the X unit vector; w is 0, so any translation column has no effect on it.
glm::vec3 RotateX(HostKind host, const glm::vec3& angles) {
    return glm::vec3(tq::GetRotationMat(host, angles) * glm::vec4(1, 0, 0, 0));
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const std::string& label) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << label << " component " << i;
    }
}

// With two axes turned, the result depends on the order each host composes them. {h, h, 0} sends X
// to (0, 0, -1) on HostKind::Nuke and HostKind::DaVinciResolve but to (0, 1, 0) on Generic; {h, 0,
// h} splits the other way.
TEST(RotationMatrices, HostOrderedCompositions) {
    const float h = glm::half_pi<float>();
    struct Case {
        HostKind host;
        glm::vec3 angles;
        glm::vec3 expected;  // image of the X unit vector
    };
    const Case cases[] = {
        {HostKind::Nuke, {h, h, 0}, {0, 0, -1}},
        {HostKind::DaVinciResolve, {h, h, 0}, {0, 0, -1}},
        {HostKind::Generic, {h, h, 0}, {0, 1, 0}},
        {HostKind::Nuke, {h, 0, h}, {0, 0, 1}},
        {HostKind::Generic, {h, 0, h}, {0, 0, 1}},
        {HostKind::DaVinciResolve, {h, 0, h}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        ExpectNear(RotateX(c.host, c.angles), c.expected, "host " + std::to_string(static_cast<int>(c.host)));
    }
}

// Order can only matter when two or more axes turn, so a single-axis angle must give the same
// matrix as Generic on every host, and zero angles give exactly the identity.
TEST(RotationMatrices, IdentitySingleAxisAndInverseOnEveryHost) {
    const glm::mat4 identity(1.0f);
    const glm::vec3 single[] = {{0.3f, 0, 0}, {0, -1.2f, 0}, {0, 0, 2.5f}};
    for (const HostKind host : {HostKind::Generic, HostKind::DaVinciResolve, HostKind::Nuke}) {
        EXPECT_EQ(tq::GetRotationMat(host, glm::vec3(0)), identity);
        EXPECT_EQ(tq::GetInvRotationMat(host, glm::vec3(0)), identity);
        for (const glm::vec3& angles : single) {
            EXPECT_EQ(tq::GetRotationMat(host, angles), tq::GetRotationMat(HostKind::Generic, angles));
        }
        const glm::vec3 angles(0.4f, -1.1f, 2.7f);
        // Matrix times inverse must come back to the identity within 1e-6 for angles on all three
        // axes.
        const glm::mat4 product = tq::GetRotationMat(host, angles) * tq::GetInvRotationMat(host, angles);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(product[i / 4][i % 4], identity[i / 4][i % 4], 1e-6f);
        }
    }
    // A right-handed rotation about X turns Y towards Z.
    ExpectNear(glm::vec3(tq::GetRotationMat(HostKind::Generic, {glm::half_pi<float>(), 0, 0}) * glm::vec4(0, 1, 0, 0)),
               {0, 0, 1}, "Rx");
}

// The quaternion must have unit length and, cast to a matrix, match GetRotationMat within 1e-5 for
// every host and angle set, including all zeros.
TEST(RotationMatrices, QuaternionTurnsAsTheMatrixOnEveryHost) {
    const glm::vec3 angleSets[] = {{0, 0, 0}, {0.4f, -1.1f, 2.7f}, {-3.0f, 0.2f, 1.3f}, {1.5f, 1.5f, -1.5f}};
    for (const HostKind host : {HostKind::Generic, HostKind::DaVinciResolve, HostKind::Nuke}) {
        for (const glm::vec3& angles : angleSets) {
            const glm::quat q = tq::GetRotationQuat(host, angles);
            EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
            const glm::mat4 expected = tq::GetRotationMat(host, angles);
            const glm::mat4 actual = glm::mat4_cast(q);
            for (int i = 0; i < 16; ++i) {
                EXPECT_NEAR(actual[i / 4][i % 4], expected[i / 4][i % 4], 1e-5f)
                    << "host " << static_cast<int>(host) << " element " << i;
            }
        }
    }
}

// Out-of-range values write as a table's fallback name (LightType 7 as "None", PixelChannels 9 as
// "RGBA"), while LightType::Count writes null.
TEST(RenderRecords, NameTables) {
    struct Case {
        json written;
        json expected;
    };
    const Case cases[] = {
        {json(static_cast<tq::LightType>(7)), "None"},
        {json(tq::LightType::Count), nullptr},
        {json(tq::LightType::Parallel), "Parallel"},
        {json(static_cast<tq::PixelChannels>(9)), "RGBA"},
        {json(tq::PixelChannels::ARGB), "ARGB"},
        {json(tq::ChannelFormat::I16), "I16"},
        {json(tq::PreMultiplication::UnPreMultiplied), "UnPreMultiplied"},
        {json(tq::CameraType::Orthographic), "Orthographic"},
        {json(tq::LightFalloff::InverseSquareClamped), "InverseSquareClamped"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
    EXPECT_EQ(json("None").get<tq::LightType>(), tq::LightType::None);
    EXPECT_EQ(json(nullptr).get<tq::LightType>(), tq::LightType::Count);
    EXPECT_EQ(json("Spot").get<tq::LightType>(), tq::LightType::Spot);
    // Names are matched case-sensitively: "spot" is unknown and reads as None, and the unknown
    // "YUV" reads as RGBA.
    EXPECT_EQ(json("spot").get<tq::LightType>(), tq::LightType::None);
    EXPECT_EQ(json("YUV").get<tq::PixelChannels>(), tq::PixelChannels::RGBA);
    EXPECT_EQ(json(3).get<tq::ChannelFormat>(), tq::ChannelFormat::U8);
}

// NativeOrigin and the camera type are written as numbers, not names, and the lights pointer and
// count are left out of the JSON.
TEST(RenderRecords, DrawInfoRoundTripKeepsViewsAndLights) {
    tq::DrawInfo source;
    source.mFullWidth = 1920;
    source.mFullHeight = 1080;
    source.mScaleX = 0.5f;
    source.mScaleY = 0.25f;
    source.mPivotX = -3;
    source.mPivotY = 7;
    source.mOutputWidth = 640;
    source.mOutputHeight = 360;
    source.mNativeOrigin = tq::NativeOrigin::TopLeft;
    source.mCameraInfo.mView = glm::mat4(3.0f);
    source.mCameraInfo.mCameraType = tq::CameraType::Perspective;
    source.mCameraInfo.mFocalLength = 50.0f;
    source.mCameraInfo.mNear = 0.1f;
    source.mCameraInfo.mFar = 1000.0f;
    source.mCameraInfo.mUseNukeParameters = 1;
    source.mCameraInfo.mNuke = {36.0f, 24.0f};

    const json written = source;
    EXPECT_EQ(written["mNativeOrigin"], 1);
    EXPECT_EQ(written["mCameraInfo"]["mCameraType"], 1);
    EXPECT_FALSE(written.contains("mLightsCount"));

    const tq::LightInfo light;
    tq::DrawInfo target;
    // The target's lights pointer and count must survive the read, because the JSON carries no
    // values for them; mPackedParameters stays null for the same reason.
    target.mLights = &light;
    target.mLightsCount = 5;
    written.get_to(target);
    EXPECT_EQ(json(target), written);
    EXPECT_EQ(target.mLights, &light);
    EXPECT_EQ(target.mLightsCount, 5u);
    EXPECT_EQ(target.mPackedParameters, nullptr);
}

// A boolean is accepted where a number is expected and converts to 1.0, but a string is refused
// with a type_error naming both types.
TEST(RenderRecords, ReadersConvertNumbersAndUseCheckedAccess) {
    json drawJson = tq::DrawInfo{};
    drawJson["mScaleX"] = true;
    tq::DrawInfo draw;
    drawJson.get_to(draw);
    EXPECT_EQ(draw.mScaleX, 1.0f);
    drawJson["mScaleX"] = "1";
    try {
        drawJson.get_to(draw);
        FAIL();
    } catch (const json::type_error& error) {
        EXPECT_NE(std::string(error.what()).find("type must be number, but is string"), std::string::npos);
    }

    tq::ImageInfo image;
    image.mWidth = 10;
    image.mPixelChannels = tq::PixelChannels::Alpha;
    json imageJson = image;
    EXPECT_EQ(imageJson["mPixelChannels"], "Alpha");
    // Fields are read in order with checked access, so a missing mRowBytes throws partway: mWidth,
    // read earlier, is already 99, while mPixelChannels, read later, keeps its default.
    imageJson.erase("mRowBytes");
    imageJson["mWidth"] = 99;
    tq::ImageInfo read;
    EXPECT_THROW(imageJson.get_to(read), json::out_of_range);
    EXPECT_EQ(read.mWidth, 99);  // read before the missing key
    EXPECT_EQ(read.mPixelChannels, tq::PixelChannels::RGBA);  // after it: untouched
}

TEST(RenderRecords, LightRoundTrip) {
    tq::LightInfo light;
    light.mColor = {0.1f, 0.2f, 0.3f, 1.0f};
    light.mDirection = {0, -1, 0, 0};
    light.mType = tq::LightType::Point;
    light.mConeAngle = 0.7f;
    light.mFalloffType = tq::LightFalloff::Smooth;
    light.mLinearAttenuation = 0.25f;
    const json written = light;
    EXPECT_EQ(written["mType"], "Point");
    EXPECT_EQ(written["mFalloffType"], "Smooth");
    const auto read = written.get<tq::LightInfo>();
    // Comparing the raw bytes checks that every field of the light, defaults included, comes back
    // after the round trip.
    EXPECT_EQ(std::memcmp(&read, &light, sizeof(light)), 0);
}

}  // namespace
