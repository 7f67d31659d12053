#pragma once

// The Ramp and Gradient editors over the parameter fakes: the mini description of
// fixtures/params/editors.json in the effect's order (Gradient 0 with colour 1 and show 2,
// Color 1, Checkbox 2, Ramp 3 with show 4, Checkbox 4), a fresh host holding its defaults,
// and records of a Component panel at pixel scale 1 with y up.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ParamsTestSupport.h"
#include "SpyManager.h"
#include "PluginBase/Parameters/Interact/InteractBase.h"
#include "RecordingGraphics.h"

namespace overlay_test {

inline constexpr int kGradient = 0;
inline constexpr int kColor = 1;
inline constexpr int kShowGradient = 2;
inline constexpr int kRamp = 3;
inline constexpr int kShowRamp = 4;

class EditorTest : public testing::Test {
protected:
    EditorTest();

    tq::InteractBase::CommonInfo Panel(float height) const;
    tq::InteractBase::InputInfo Pen(float height, float x, float y, int modifiers = 0) const;

    // The writes and property changes since the last call, such as
    // "DoSetCustomString 4 Ramp {...}", "DoSetVec3 2 1 1 1", "DoShow 2 false".
    std::vector<std::string> TakeCalls();
    std::string Text(int index) const;
    void SetText(int index, const std::string& text);

    std::unique_ptr<params_test::TestManager> mManager;
    params_test::FakeHost mHost;
    params_test::FakeGetter mGetter;
    params_test::FakeSetter mSetter;
    params_test::FakeProperties mProperties;
    glm::vec2 mScale{1.0f, 1.0f};
    bool mYUp = true;
};

}  // namespace overlay_test
