// The Ramp editor: a 300 x 140 panel at the origin, plot origin (6, 6) and size (288, 128).

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>

#include "EditorTestSupport.h"
#include "PluginBase/Parameters/Custom/RampInteract.h"

namespace overlay_test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Result = tq::InteractBase::MouseResult;

// The MouseResult values the editor is expected to return, each given as its three flags in field
// order. kNone has all three false, and kUnhandledRedraw is the one value with the second flag set
// but not the first.
constexpr Result kNone{};
constexpr Result kHandled{true, false, false};
constexpr Result kRedraw{true, true, false};
constexpr Result kCapture{true, false, true};
constexpr Result kUnhandledRedraw{false, true, false};

// Builds ramp text in the member order the editor writes (interpolation, keys, type), so written
// ramps compare as whole strings. The defaults, interpolation 1 and type 0, are what the editor
// writes back for the fixture's ramp in the tests below.
std::string RampText(const std::string& keys, int interpolation = 1, int type = 0) {
    return "{\"interpolation\":" + std::to_string(interpolation) + ",\"keys\":" + keys + ",\"type\":" +
           std::to_string(type) + "}";
}

class RampEditor : public EditorTest {
protected:
    // Every pen input is made with 140, the same number Draw passes to Panel, so hits and drawing
    // use one panel geometry.
    Result Click(float x, float y, int count = 1, int modifiers = 0) {
        return mEditor.MouseClick(mGetter, mSetter, Pen(140, x, y, modifiers), count);
    }
    Result Drag(float x, float y) { return mEditor.MouseDrag(mGetter, mSetter, Pen(140, x, y)); }
    Result Move(float x, float y) { return mEditor.MouseMove(mGetter, mSetter, Pen(140, x, y)); }
    // The one ramp written since the last call, or nothing.
    std::string Written() {
        // TakeCalls empties the recorded host calls, so each Written sees only the writes made
        // since the previous call. Two or more writes in between fail the test.
        const auto calls = TakeCalls();
        EXPECT_LE(calls.size(), 1u);
        // Only the text after this prefix is returned, so the result compares directly with
        // RampText.
        const std::string prefix = "DoSetCustomString 4 Ramp ";
        return calls.empty() ? "" : calls.front().substr(prefix.size());
    }
    RecordingGraphics Draw() {
        RecordingGraphics graphics;
        // Draw must report true for a component panel. A false return fails the test even before
        // its ops are checked.
        EXPECT_TRUE(mEditor.Draw(mGetter, Panel(140), graphics));
        return graphics;
    }
    // The first line strip drawn is the ramp's curve, as the op order in
    // DrawsThePanelCurveKeyBoxesAndPlotBorder shows.
    std::vector<glm::vec2> Strip() { return Draw().OfKind("DrawLineStrip").at(0).mPoints; }

    // Built on the ramp parameter and its show checkbox. Tests read and set mDragKeyIndex and
    // mHoverKeyIndex directly, with -1 meaning no key.
    tq::RampInteract mEditor{kRamp, kShowRamp};
};

TEST_F(RampEditor, AClickOnAKeyCapturesAndItsDragsMoveItWithinThePlot) {
    // (6, 6) is the key at (0, 0): x 6 is the plot's left edge and, with y up, y 6 is value 0. A
    // press only captures the key and writes nothing until the first drag.
    EXPECT_EQ(Click(6, 6), kCapture);
    EXPECT_EQ(Written(), "");
    EXPECT_EQ(mEditor.mDragKeyIndex, 0);
    EXPECT_EQ(mEditor.mHoverKeyIndex, 0);
    // The pen maps to ((150 - 6) / 288, (70 - 6) / 128) = (0.5, 0.5), which the drag writes as the
    // moved key's new place.
    EXPECT_EQ(Drag(150, 70), kRedraw);
    EXPECT_EQ(Written(), RampText("[[0.5,0.5],[1.0,1.0]]"));
    // Clamped to the plot, then moved off the other key toward the middle.
    EXPECT_EQ(Drag(400, -50), kRedraw);
    // 400 clamps to x 294 (position 1.0) and -50 clamps to y 6 (value 0). Position 1.0 is taken,
    // so the key lands at 0.999f, written as 0.9990000128746033 once widened to double.
    EXPECT_EQ(Written(), RampText("[[0.9990000128746033,0.0],[1.0,1.0]]"));
}

TEST_F(RampEditor, ADraggedKeyPassingANeighbourTakesItsPlaceAndTheHover) {
    SetText(kRamp, RampText("[[0.0,0.0],[0.5,0.5],[1.0,1.0]]"));
    EXPECT_EQ(Click(6, 6), kCapture);
    // x = 6 + 0.75 * 288 puts the dragged key at 0.75, past the key at 0.5. In the position-sorted
    // keys it becomes index 1, and both the drag and hover indexes follow it there.
    EXPECT_EQ(Drag(6 + 0.75f * 288, 6), kRedraw);
    EXPECT_EQ(Written(), RampText("[[0.5,0.5],[0.75,0.0],[1.0,1.0]]"));
    EXPECT_EQ(mEditor.mDragKeyIndex, 1);
    EXPECT_EQ(mEditor.mHoverKeyIndex, 1);
}

TEST_F(RampEditor, DoubleClicksAddAndDeleteKeys) {
    // A double click off any key adds one at ((150 - 6) / 288, (38 - 6) / 128) = (0.5, 0.25) and
    // hovers it. The second double click lands on that key, deletes it and clears the hover.
    EXPECT_EQ(Click(150, 38, 2), kRedraw);
    EXPECT_EQ(Written(), RampText("[[0.0,0.0],[0.5,0.25],[1.0,1.0]]"));
    EXPECT_EQ(mEditor.mHoverKeyIndex, 1);
    EXPECT_EQ(Click(150, 38, 2), kRedraw);
    EXPECT_EQ(Written(), RampText("[[0.0,0.0],[1.0,1.0]]"));
    EXPECT_EQ(mEditor.mHoverKeyIndex, -1);

    SetText(kRamp, RampText("[[0.5,0.5]]"));
    EXPECT_EQ(Click(150, 70, 2), kRedraw);
    EXPECT_EQ(Written(), RampText("[]"));
    // With no keys left the curve lies flat at y 6 + 128, value 1, across the whole plot.
    EXPECT_THAT(Strip(), ElementsAre(glm::vec2(6, 6 + 128), glm::vec2(294, 6 + 128)));
}

TEST_F(RampEditor, WithoutYUpValuesAreCountedFromTheTop) {
    mYUp = false;
    // Without y up, y 38 is 32 pixels below the plot's top, so the new key's value is 1 - 32 / 128
    // = 0.75.
    EXPECT_EQ(Click(150, 38, 2), kRedraw);
    EXPECT_EQ(Written(), RampText("[[0.0,0.0],[0.5,0.75],[1.0,1.0]]"));
}

TEST_F(RampEditor, CommandCyclesTheInterpolationByTypeWhateverIsUnderThePen) {
    // Each case is (type, interpolation before, interpolation after one Command+Shift click). Type
    // 0 cycles 0, 3, 1, 2 and back to 0. Type 1 goes 0 to 1 to 2 and back to 1, and 3 also goes to
    // 1. Interpolation 7 on type 0 is written back unchanged, as is type 2's 1.
    const struct {
        int mType;
        int mFrom;
        int mTo;
    } cases[] = {{0, 0, 3}, {0, 3, 1}, {0, 1, 2}, {0, 2, 0}, {1, 0, 1}, {1, 1, 2},
                 {1, 2, 1}, {1, 3, 1}, {0, 7, 7}, {2, 1, 1}};
    for (const auto& c : cases) {
        SetText(kRamp, RampText("[[0.0,0.0],[1.0,1.0]]", c.mFrom, c.mType));
        // The hover sits on key 1 while the pen presses key 0 at (6, 6). The click still only
        // cycles the interpolation, capturing nothing and leaving the hover where it was.
        mEditor.mHoverKeyIndex = 1;
        EXPECT_EQ(Click(6, 6, 1, tq::InteractBase::Command | tq::InteractBase::Shift), kRedraw);
        EXPECT_EQ(Written(), RampText("[[0.0,0.0],[1.0,1.0]]", c.mTo, c.mType)) << c.mType << " " << c.mFrom;
        EXPECT_EQ(mEditor.mDragKeyIndex, -1);
        EXPECT_EQ(mEditor.mHoverKeyIndex, 1);
    }
}

TEST_F(RampEditor, KeysAreHitWithinEightPixelsAndThePanelBorderIsInside) {
    EXPECT_EQ(Click(13.99f, 6), kCapture);
    EXPECT_EQ(Click(14, 6), kHandled);
    EXPECT_EQ(mEditor.mDragKeyIndex, -1);
    mEditor.mDragKeyIndex = 5;
    EXPECT_EQ(Click(300.5f, 10), kNone);
    EXPECT_EQ(mEditor.mDragKeyIndex, 5);
    // The hit area is a square reaching to just under 8 pixels each way. So (300, 140) still hits
    // the key at (294, 134), though it is 8.49 away diagonally. x 300 also shows the panel's right
    // edge counts as inside, where 300.5 is outside and leaves the old drag index alone.
    EXPECT_EQ(Click(300, 140), kCapture);
    EXPECT_EQ(mEditor.mDragKeyIndex, 1);
    EXPECT_THAT(TakeCalls(), IsEmpty());
}

TEST_F(RampEditor, HitsAndDrawingScaleWithThePixelScale) {
    // With scale (2, 0.5) the key at plot origin (6, 6) sits at pixel (12, 3), and its 10 by 10
    // box becomes 20 by 5. The 8-pixel reach becomes 16 across and 4 down, so x 27.9 and y 6.9 hit
    // while 28 and 7 miss.
    mScale = {2.0f, 0.5f};
    EXPECT_EQ(Draw().OfKind("DrawRect").at(0).mRect, (tq::ui::Rect{2, 0.5f, 20, 5}));
    EXPECT_EQ(Click(27.9f, 3), kCapture);
    EXPECT_EQ(Click(12, 6.9f), kCapture);
    EXPECT_EQ(Click(28, 3), kHandled);
    EXPECT_EQ(Click(12, 7), kHandled);
}

TEST_F(RampEditor, HoverFollowsThePenAndAsksForARedrawOnlyWhenItChanges) {
    // Moving asks for a redraw only when the hovered key changes. Entering key 0 redraws, moving
    // one pixel on it does not, and moving to x 320 outside the panel is unhandled but still
    // redraws to clear the hover.
    EXPECT_EQ(Move(6, 6), kRedraw);
    EXPECT_EQ(mEditor.mHoverKeyIndex, 0);
    EXPECT_EQ(Move(7, 6), kHandled);
    EXPECT_EQ(mEditor.mHoverKeyIndex, 0);
    EXPECT_EQ(Move(320, 6), kUnhandledRedraw);
    EXPECT_EQ(mEditor.mHoverKeyIndex, -1);
    mEditor.mHoverKeyIndex = 1;
    // Leaving clears a set hover with a redraw. A second leave has nothing to clear and is only
    // handled.
    EXPECT_EQ(mEditor.MouseLeave(mGetter, mSetter, Pen(140, 0, 0)), kRedraw);
    EXPECT_EQ(mEditor.MouseLeave(mGetter, mSetter, Pen(140, 0, 0)), kHandled);
    EXPECT_EQ(mEditor.mHoverKeyIndex, -1);
}

TEST_F(RampEditor, OutsideAComponentPanelNothingIsDrawnOrAnswered) {
    tq::InteractBase::InputInfo overlay = Pen(140, 6, 6);
    overlay.mContextType = tq::InteractBase::ContextType::Overlay;
    EXPECT_EQ(mEditor.MouseClick(mGetter, mSetter, overlay, 2), kNone);
    EXPECT_EQ(mEditor.MouseMove(mGetter, mSetter, overlay), kNone);
    EXPECT_EQ(mEditor.MouseLeave(mGetter, mSetter, overlay), kNone);
    EXPECT_EQ(mEditor.MouseDrag(mGetter, mSetter, overlay), kNone);
    RecordingGraphics graphics;
    EXPECT_FALSE(mEditor.Draw(mGetter, overlay, graphics));
    EXPECT_THAT(graphics.mOps, IsEmpty());
    EXPECT_THAT(TakeCalls(), IsEmpty());
    // It is shown there whatever its checkbox says, and in a panel only with it.
    mHost.numbers.at("5") = {0.0};
    // Setting the number stored under "5" to 0 is what makes the Component check below false,
    // while the Overlay check ignores it.
    EXPECT_TRUE(mEditor.IsVisible(tq::InteractBase::ContextType::Overlay, mGetter));
    EXPECT_FALSE(mEditor.IsVisible(tq::InteractBase::ContextType::Component, mGetter));
    // An editor made with -1 for its show parameter is visible in a panel regardless.
    EXPECT_TRUE(tq::RampInteract(kRamp, -1).IsVisible(tq::InteractBase::ContextType::Component, mGetter));
    // Only the ramp itself is reported as a master description, not its show checkbox.
    EXPECT_THAT(mEditor.GetMasterDescriptionIndexes(), ElementsAre(kRamp));
}

TEST_F(RampEditor, DrawsThePanelCurveKeyBoxesAndPlotBorder) {
    SetText(kRamp, RampText("[[0.0,1.0],[1.0,0.0]]", 0));
    mEditor.mHoverKeyIndex = 1;
    const RecordingGraphics graphics = Draw();
    // The five ops come in order: panel fill, curve, one box per key, and the plot border. The
    // fill has the RecordingGraphics default background colour with alpha 0.7.
    ASSERT_EQ(graphics.mOps.size(), 5u);
    const DrawOp& fill = graphics.mOps[0];
    EXPECT_EQ(fill.mKind, "FillRect");
    EXPECT_EQ(fill.mRect, (tq::ui::Rect{0, 0, 300, 140}));
    EXPECT_EQ(fill.mColor, (tq::ui::Color{0.2f, 0.3f, 0.4f, 0.7f}));
    const DrawOp& strip = graphics.mOps[1];
    EXPECT_EQ(strip.mKind, "DrawLineStrip");
    EXPECT_EQ(strip.mColor, (tq::ui::Color{0.7f, 0.7f, 0.7f, 1}));
    EXPECT_EQ(strip.mWidth, 2.0f);
    // Key 0 at value 1 starts the strip at (6, 6 + 128), and key 1 at value 0 ends it at (294, 6).
    ASSERT_EQ(strip.mPoints.size(), 139u);
    EXPECT_EQ(strip.mPoints.front(), glm::vec2(6, 134));
    EXPECT_EQ(strip.mPoints.back(), glm::vec2(294, 6));
    // Key boxes are 10 by 10, centred on the key: (6, 134) gives {1, 129}. The hovered key 1 gets
    // a 2-wide, lighter pen.
    EXPECT_EQ(graphics.mOps[2].mRect, (tq::ui::Rect{1, 129, 10, 10}));
    EXPECT_EQ(graphics.mOps[2].mWidth, 1.0f);
    EXPECT_EQ(graphics.mOps[3].mRect, (tq::ui::Rect{289, 1, 10, 10}));
    EXPECT_EQ(graphics.mOps[3].mWidth, 2.0f);
    EXPECT_EQ(graphics.mOps[3].mColor, (tq::ui::Color{0.9f, 0.9f, 0.9f, 1}));
    // The border lies one pixel outside the 288 by 128 plot on every side.
    EXPECT_EQ(graphics.mOps[4].mRect, (tq::ui::Rect{5, 5, 290, 130}));
    EXPECT_EQ(graphics.mOps[4].mColor, (tq::ui::Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(graphics.mOps[4].mWidth, 1.0f);
}

TEST_F(RampEditor, TheCurveAddsEndPointsOnlyWhereTheKeysLeaveRoom) {
    SetText(kRamp, RampText("[[0.25,0.5],[0.75,0.5]]"));
    const auto linear = Strip();
    // A flat linear ramp at 0.5 gives y 6 + 64 = 70 at every point. That makes four points: the
    // two keys plus one end point at each plot edge.
    ASSERT_EQ(linear.size(), 4u);
    for (const glm::vec2& point : linear) {
        EXPECT_EQ(point.y, 70.0f);
    }
    // Keys at 0.001f and 0.999 leave no room for end points, so only the two key points remain. At
    // 0.0011 and 0.998 both end points come back.
    SetText(kRamp, RampText("[[0.0010000000474974513,0.5],[0.999,0.5]]"));
    EXPECT_EQ(Strip().size(), 2u);
    SetText(kRamp, RampText("[[0.0011,0.5],[0.998,0.5]]"));
    EXPECT_EQ(Strip().size(), 4u);
    // With interpolation 7 only two points are drawn, one at each plot edge, both at the keys'
    // level y 70.
    SetText(kRamp, RampText("[[0.25,0.5],[0.75,0.5]]", 7));
    EXPECT_THAT(Strip(), ElementsAre(glm::vec2(6, 70), glm::vec2(294, 70)));
    // Hold steps from key to key.
    SetText(kRamp, RampText("[[0.25,0.25],[0.75,0.5]]", 2));
    // Key (0.25, 0.25) is pixel (78, 38) and key (0.75, 0.5) is pixel (222, 70). The first value
    // runs from the left edge to x 222, then the strip rises at the second key and holds to the
    // right edge.
    EXPECT_THAT(Strip(), ElementsAre(glm::vec2(6, 38), glm::vec2(78, 38), glm::vec2(222, 38), glm::vec2(222, 70),
                                     glm::vec2(294, 70)));
}

TEST_F(RampEditor, AnUnusablePixelScaleDrawsAndWritesNothing) {
    // A zero, NaN or infinite scale on either axis makes every input answer kNone and Draw return
    // false with no ops.
    for (const glm::vec2 scale : {glm::vec2(0, 1), glm::vec2(1, std::numeric_limits<float>::quiet_NaN()),
                                  glm::vec2(std::numeric_limits<float>::infinity(), 1)}) {
        mScale = scale;
        EXPECT_EQ(Click(6, 6, 2), kNone);
        EXPECT_EQ(Click(6, 6, 1, tq::InteractBase::Command), kNone);
        EXPECT_EQ(Move(6, 6), kNone);
        RecordingGraphics graphics;
        EXPECT_FALSE(mEditor.Draw(mGetter, Panel(140), graphics));
        EXPECT_THAT(graphics.mOps, IsEmpty());
    }
    mScale = {1, 1};
    // A NaN pen position is refused the same way, and no ramp is written.
    EXPECT_EQ(Click(std::numeric_limits<float>::quiet_NaN(), 6, 2), kNone);
    EXPECT_THAT(TakeCalls(), IsEmpty());
}

TEST_F(RampEditor, KeysFarOutsideThePlotDrawABoundedCurve) {
    SetText(kRamp, RampText("[[0.0,0.0],[1e30,1.0]]", 0));
    // However far a key lies outside the plot, the strip is capped at 4096 + 2 points.
    EXPECT_LE(Strip().size(), 4096u + 2u);
}

}  // namespace
}  // namespace overlay_test
