// MakeState through the spy effect: which header fields and parts each request writes, in type
// order whatever the order asked, and its failures.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "SpyEffect.h"

namespace {

using Type = tq::PluginStatePart::Type;

// The spy is one global plug-in shared by every test, so each test re-initialises it and resets
// every state member the tests set; TearDown's Cleanup pairs with that Init.
class StateBuildingTest : public ::testing::Test {
protected:
    void SetUp() override {
        spy::SpyPlugin& spy = spy::GetSpy();
        spy.Init();
        spy.mNeedCamera = false;
        spy.mCamera = {};
        spy.mNeedLights = false;
        spy.mLights.clear();
        // Assigning nullptr makes the JSON null, which a requested part serialises as "null".
        spy.mPreDrawState = nullptr;
        spy.mDrawState = nullptr;
        spy.mDrawBinary.clear();
    }
    void TearDown() override { spy::GetSpy().Cleanup(); }

    // Builds the state from default parameter values and zero temporal values, passing the part
    // types in the order given, so tests can check that the layout ignores that order.
    tq::PluginState Make(std::initializer_list<Type> types) {
        const tq::ParameterDefaultValueGetter current(spy::GetSpy().GetParametersManagerBase());
        // NoTemporalValues is declared below, but member function bodies are compiled as if after
        // the whole class, so the name is visible here.
        const NoTemporalValues temporal(spy::GetSpy().GetParametersManagerBase());
        return spy::GetSpy().MakeState(current, temporal, types);
    }

    // The spy's state parts read no parameter.
    class NoTemporalValues : public tq::ParameterTemporalValueGetter {
    public:
        explicit NoTemporalValues(const tq::ParametersManagerBase& manager) : ParameterTemporalValueGetter(manager, {}) {}
        int32_t DoGetInt(const tq::ParameterDescription&, const double&) const override { return 0; }
        double DoGetDouble(const tq::ParameterDescription&, const double&) const override { return 0; }
        glm::vec2 DoGetVec2(const tq::ParameterDescription&, const double&) const override { return {}; }
        glm::vec3 DoGetVec3(const tq::ParameterDescription&, const double&) const override { return {}; }
        bool DoGetBool(const tq::ParameterDescription&, const double&) const override { return false; }
        std::filesystem::path DoGetFilePath(const tq::ParameterDescription&, const double&) const override {
            return {};
        }
        int32_t DoGetEnumValue(const tq::ParameterDescription&, const double&) const override { return 0; }
        std::string DoGetCustomString(const tq::ParameterDescription&, const double&) const override { return {}; }
    };
};

// Uses the part's size rather than a terminator, so embedded zero bytes survive, such as the 8
// zeros of an empty parameter pack.
std::string PartText(const tq::PluginState& state, Type type) {
    const tq::PluginStatePart part = state.MakeUnpacker().MakePart(type);
    return std::string(reinterpret_cast<const char*>(part.mData), part.mSize);
}

// {4, 0}: the camera fields first, then part 4 as compact JSON without a terminator.
TEST_F(StateBuildingTest, CameraAndDrawInTypeOrder) {
    spy::GetSpy().mNeedCamera = true;
    spy::GetSpy().mCamera.mFar = 42.0f;
    spy::GetSpy().mDrawState = {{"a", 1}, {"b", "é"}};
    // Draw is requested before Camera, yet Draw is part 3 and starts right after the header; the
    // camera travels in header fields, not in a part.
    const tq::PluginState state = Make({Type::Draw, Type::Camera});
    const tq::PluginStateData header = state.MakeUnpacker().GetHeader();
    EXPECT_EQ(header.mNeedCamera, 1u);
    EXPECT_EQ(header.mCamera.mFar, 42.0f);
    EXPECT_EQ(header.mNeedLights, 0u);
    EXPECT_EQ(header.mParts[3].mOffset, sizeof(tq::PluginStateData));
    // dump() without an indent gives this compact form, and the non-ASCII character stays as raw
    // UTF-8 rather than an escape.
    EXPECT_EQ(PartText(state, Type::Draw), "{\"a\":1,\"b\":\"é\"}");
    // The total is just the header plus the one part: no padding and no terminator between them.
    EXPECT_EQ(state.GetSize(), sizeof(tq::PluginStateData) + header.mParts[3].mSize);
    for (const int other : {0, 1, 2, 4}) {
        EXPECT_EQ(header.mParts[other].mSize, 0u) << other;
    }
}

TEST_F(StateBuildingTest, PreDrawAloneLeavesBothFlagsZero) {
    spy::GetSpy().mNeedCamera = true;
    spy::GetSpy().mNeedLights = true;
    // Both needs are true, but only a PreDraw part is asked for, so neither flag is written.
    const tq::PluginState state = Make({Type::PreDraw});
    const tq::PluginStateData header = state.MakeUnpacker().GetHeader();
    EXPECT_EQ(header.mNeedCamera, 0u);
    EXPECT_EQ(header.mNeedLights, 0u);
    EXPECT_EQ(PartText(state, Type::PreDraw), "null");
}

TEST_F(StateBuildingTest, LightsOnlyWhenNeeded) {
    spy::GetSpy().mNeedLights = true;
    tq::PluginState state = Make({Type::Lights, Type::DrawBinary});
    EXPECT_EQ(state.MakeUnpacker().GetHeader().mNeedLights, 1u);
    // Lights are needed but the list is empty, so the flag is 1 and the count is 0.
    EXPECT_EQ(state.MakeUnpacker().GetLights().second, 0u);

    spy::GetSpy().mLights.resize(3);
    spy::GetSpy().mLights[2].mIntensity = 7.0f;
    spy::GetSpy().mDrawBinary = {1, 2, 3};
    // The reversed request order must give the same layout as the first call.
    state = Make({Type::DrawBinary, Type::Lights});
    const auto [lights, count] = state.MakeUnpacker().GetLights();
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(lights[2].mIntensity, 7.0f);
    EXPECT_EQ(PartText(state, Type::DrawBinary), std::string("\1\2\3"));

    spy::GetSpy().mNeedLights = false;
    state = Make({Type::Lights});
    EXPECT_EQ(state.MakeUnpacker().GetHeader().mNeedLights, 0u);
    // When the lights are not needed, no light bytes are written, so the state is only the header.
    EXPECT_EQ(state.GetSize(), sizeof(tq::PluginStateData));
}

TEST_F(StateBuildingTest, PackedParametersFromTheManagersPacker) {
    const tq::PluginState state = Make({Type::PackedParameters});
    EXPECT_EQ(PartText(state, Type::PackedParameters), std::string(8, '\0'));  // no packs: a count of 0
}

TEST_F(StateBuildingTest, Failures) {
    // A lone 0xff byte is not valid UTF-8, so the JSON library's dump throws type_error while
    // writing the Draw part.
    spy::GetSpy().mDrawState = std::string("\xff");
    EXPECT_THROW(Make({Type::Draw}), nlohmann::json::type_error);
    try {
        // Six is past the known part types; MakeState throws a tq::Exception whose message names
        // both the value and the function.
        Make({static_cast<Type>(6)});
        // Reached only if Make did not throw.
        FAIL();
    } catch (const tq::Exception& error) {
        EXPECT_NE(std::string(error.what()).find("Unexpected plugin state part type 6"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("MakeState"), std::string::npos);
    }
}

}  // namespace
