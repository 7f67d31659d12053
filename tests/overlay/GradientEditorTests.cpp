// The Gradient editor: a 300 x 50 panel at the origin, bar from x 6, 288 wide; with y up the
// bar spans y 17..50, the markers 2.5..17.5, and "below the panel" is y < 0.

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "EditorTestSupport.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/GradientInteract.h"
#include "SpyEffect.h"

namespace overlay_test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Result = tq::InteractBase::MouseResult;

// The five results seen here: all flags off, or the first flag on with the second, the third, both
// or neither of the others.
constexpr Result kNone{};
constexpr Result kHandled{true, false, false};
constexpr Result kRedraw{true, true, false};
constexpr Result kCapture{true, false, true};
constexpr Result kAll{true, true, true};

// Keys as the editor writes them, compared as exact strings, so field order and number format
// matter; grey carries type 1, the type new keys get.
const std::string kBlack = R"({"color":[0.0,0.0,0.0],"type":0})";
const std::string kWhite = R"({"color":[1.0,1.0,1.0],"type":0})";
const std::string kGrey = R"({"color":[0.5,0.5,0.5],"type":1})";

// The active value is spliced in raw, so "1" yields a number and any other JSON can be tested;
// GradientText("[]", "1") gives {"interactInfo":1,"keys":[]}.
std::string GradientText(const std::string& keys, const std::string& active = "") {
    return "{" + (active.empty() ? "" : "\"interactInfo\":" + active + ",") + "\"keys\":" + keys + "}";
}

std::string BlackToWhite(const std::string& active = "") {
    return GradientText("[[0.0," + kBlack + "],[1.0," + kWhite + "]]", active);
}

// Each recorded gradient write is this prefix followed by the whole gradient text.
constexpr const char* kWriteGradient = "DoSetCustomString 1 Gradient ";

std::string GradientWrite(const std::string& text) { return kWriteGradient + text; }

// Drives one GradientInteract on gradient 0, with colour 1 and show toggle 2, through the shared
// fakes on a 50-high panel.
class GradientEditor : public EditorTest {
protected:
    // count is the click count, 2 for a double click; modifiers such as Command go into the pen
    // record.
    Result Click(float x, float y, int count = 1, int modifiers = 0) {
        return mEditor.MouseClick(mGetter, mSetter, Pen(50, x, y, modifiers), count);
    }
    Result Drag(float x, float y) { return mEditor.MouseDrag(mGetter, mSetter, Pen(50, x, y)); }
    RecordingGraphics Draw() {
        RecordingGraphics graphics;
        // EXPECT rather than ASSERT so the helper can return a value; a false Draw is reported but
        // the recording is still returned.
        EXPECT_TRUE(mEditor.Draw(mGetter, Panel(50), graphics));
        return graphics;
    }
    // State D: a grey key added by a double click at the bar's middle, active and dragged.
    void DoubleClickTheMiddle() {
        // x 150 on the bar from 6, 288 wide, is (150 - 6) / 288 = 0.5, where the grey key lands.
        // The colour parameter gets the key's colour before the gradient write.
        ASSERT_EQ(Click(150, 30, 2), kAll);
        ASSERT_THAT(TakeCalls(), ElementsAre("DoSetVec3 2 0.5 0.5 0.5",
                                             GradientWrite(GradientText("[[0.0," + kBlack + "],[0.5," + kGrey +
                                                                        "],[1.0," + kWhite + "]]",
                                                                        "1"))));
    }
    // Resets to black-to-white with the given active key, dropping keys added by earlier steps.
    void SetActive(const std::string& active) { SetText(kGradient, BlackToWhite(active)); }

    tq::GradientInteract mEditor{kGradient, kColor, kShowGradient};
};

TEST_F(GradientEditor, AClickSelectsTheKeyUnderItColourFirstAndDragsIt) {
    // On the bar but away from any key, so it is only handled and nothing is written.
    EXPECT_EQ(Click(150, 30), kHandled);
    EXPECT_THAT(TakeCalls(), IsEmpty());
    // At the white key's x, the key becomes active: the colour parameter is set to white first,
    // then the gradient is written with interactInfo 1.
    EXPECT_EQ(Click(294, 45), kAll);
    EXPECT_THAT(TakeCalls(), ElementsAre("DoSetVec3 2 1 1 1", GradientWrite(BlackToWhite("1"))));
    EXPECT_EQ(mEditor.mDragKeyIndex, 1);
    // Inside the already active white key's marker, so nothing is written and the click only
    // captures the drag.
    EXPECT_EQ(Click(290, 3), kCapture);
    EXPECT_THAT(TakeCalls(), IsEmpty());
    // A click on empty bar clears the selection: the gradient is rewritten without interactInfo
    // and the drag index returns to -1.
    EXPECT_EQ(Click(150, 30), kRedraw);
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(BlackToWhite())));
    EXPECT_EQ(mEditor.mDragKeyIndex, -1);
}

TEST_F(GradientEditor, ADoubleClickAddsAKeyOfTheGradientsColourThere) {
    DoubleClickTheMiddle();
    EXPECT_EQ(mEditor.mDragKeyIndex, 1);
    // Even with no keys, a double click adds one, coloured black; only the tail is checked, since
    // x 100 gives a fraction (94 / 288).
    SetText(kGradient, "{\"keys\":[]}");
    EXPECT_EQ(Click(100, 30, 2), kAll);
    const auto calls = TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "DoSetVec3 2 0 0 0");
    EXPECT_THAT(calls[1], testing::HasSubstr(R"({"color":[0.0,0.0,0.0],"type":1}]]})"));
}

TEST_F(GradientEditor, DragStepsMoveTheKeyOffItsNeighboursAndStillStepsWriteNothing) {
    // x 222 gives (222 - 6) / 288 = 0.75. x 150 leaves the key at 0.5, so nothing is written. x
    // 294 would reach 1.0, the white key's spot, so the key stops at 0.999 (written as that float
    // widened to double).
    const struct {
        float mX;
        Result mResult;
        std::string mKeys;
    } cases[] = {
        {222, kRedraw, "[[0.0," + kBlack + "],[0.75," + kGrey + "],[1.0," + kWhite + "]]"},
        {150, kHandled, ""},
        {294, kRedraw, "[[0.0," + kBlack + "],[0.9990000128746033," + kGrey + "],[1.0," + kWhite + "]]"},
    };
    for (const auto& c : cases) {
        // Each case restarts from black-to-white, so the grey key is always index 1 at 0.5.
        SetActive("");
        DoubleClickTheMiddle();
        EXPECT_EQ(Drag(c.mX, 30), c.mResult) << c.mX;
        const auto calls = TakeCalls();
        if (c.mKeys.empty()) {
            EXPECT_THAT(calls, IsEmpty());
        } else {
            EXPECT_THAT(calls, ElementsAre(GradientWrite(GradientText(c.mKeys, c.mX == 222 ? "1" : "1")))) << c.mX;
        }
    }
}

TEST_F(GradientEditor, DraggingBelowThePanelDeletesTheKeyUntilThePenComesBack) {
    DoubleClickTheMiddle();
    // y -1 is below the panel with y up, so the held key is removed and the write has no active
    // key.
    EXPECT_EQ(Drag(230, -1), kRedraw);
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(BlackToWhite())));
    EXPECT_EQ(mEditor.mDragKeyIndex, -1);
    // While no key is held, further drags below write nothing.
    EXPECT_EQ(Drag(230, -5), kHandled);
    EXPECT_THAT(TakeCalls(), IsEmpty());
    // Back inside, the key returns at (100 - 6) / 288, computed in float; the expected text is
    // dumped through nlohmann::json so the widened float prints the same way.
    EXPECT_EQ(Drag(100, 25), kRedraw);
    const std::string back = "[[0.0," + kBlack + "],[" + nlohmann::json(double(94.0f / 288.0f)).dump() + "," + kGrey +
                             "],[1.0," + kWhite + "]]";
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(GradientText(back, "1"))));
}

TEST_F(GradientEditor, AStraightDragDownDeletesTheKey) {
    DoubleClickTheMiddle();
    // Going below without moving sideways is enough to delete.
    EXPECT_EQ(Drag(150, -1), kRedraw);
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(BlackToWhite())));
}

TEST_F(GradientEditor, WithoutYUpBelowIsPastTheTopOfTheRecordsRectangle) {
    // With y down the panel rectangle spans y 0..50, so 49 is still inside and only 51 is past its
    // far edge.
    mYUp = false;
    DoubleClickTheMiddle();
    EXPECT_EQ(Drag(150, 49), kHandled);
    EXPECT_EQ(Drag(150, 51), kRedraw);
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(BlackToWhite())));
}

TEST_F(GradientEditor, CommandCyclesAHitKeysTypeAndIgnoresEmptySpace) {
    // Key 0 starts with type 2, and Command-clicking its marker at x 6 turns it to 0, matching the
    // plain black key text.
    SetText(kGradient, GradientText(R"([[0.0,{"color":[0.0,0.0,0.0],"type":2}],[1.0,)" + kWhite + "]]"));
    EXPECT_EQ(Click(6, 30, 1, tq::InteractBase::Command), kRedraw);
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(BlackToWhite())));
    // Command with a double click on empty bar neither adds a key nor selects one.
    EXPECT_EQ(Click(150, 30, 2, tq::InteractBase::Command), kHandled);
    EXPECT_THAT(TakeCalls(), IsEmpty());
    EXPECT_EQ(mEditor.mDragKeyIndex, -1);
}

TEST_F(GradientEditor, MovesAndLeavesAreHandledSoTheyStopAtAShownGradient) {
    // Pen records far outside the panel are still reported as handled.
    EXPECT_EQ(mEditor.MouseMove(mGetter, mSetter, Pen(50, 500, 500)), kHandled);
    EXPECT_EQ(mEditor.MouseLeave(mGetter, mSetter, Pen(50, 500, 500)), kHandled);
    EXPECT_THAT(mEditor.GetMasterDescriptionIndexes(), ElementsAre(kColor, kShowGradient));
}

TEST_F(GradientEditor, DrawsTheBarAndOneMarkerPerKey) {
    // The default Gradient's text; the checks below expect two markers from it.
    SetText(kGradient, tq::Gradient().ToString());
    const RecordingGraphics graphics = Draw();
    const auto fill = graphics.OfKind("FillRect");
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].mRect, (tq::ui::Rect{0, 0, 300, 50}));
    const auto bar = graphics.OfKind("FillGradientRect");
    ASSERT_EQ(bar.size(), 1u);
    // With y up the bar runs from y 17 to 50, so it is 33 high, with one colour per column at
    // scale 1.
    EXPECT_EQ(bar[0].mRect, (tq::ui::Rect{6, 17, 288, 33}));
    EXPECT_EQ(bar[0].mColors.size(), 288u);
    const auto fills = graphics.OfKind("FillPolygon");
    const auto outlines = graphics.OfKind("DrawPolygon");
    ASSERT_EQ(fills.size(), 2u);
    ASSERT_EQ(outlines.size(), 2u);
    // A key at x 6 gets a marker from x 1.5 to 11.5 and y 2.5 to 17.5, closed by repeating its
    // first point.
    EXPECT_THAT(fills[0].mPoints, ElementsAre(glm::vec2(6.5f, 2.5f), glm::vec2(9, 2.5f), glm::vec2(11.5f, 6.25f),
                                              glm::vec2(11.5f, 13.75f), glm::vec2(9, 17.5f), glm::vec2(1.5f, 17.5f),
                                              glm::vec2(1.5f, 2.5f), glm::vec2(6.5f, 2.5f)));
    EXPECT_EQ(fills[1].mPoints.size(), 10u);
    EXPECT_EQ(fills[1].mPoints.front(), glm::vec2(294.5f, 2.5f));
    EXPECT_EQ(fills[1].mColor, (tq::ui::Color{1, 1, 1, 1}));
    // Each outline uses the same points as its fill.
    EXPECT_EQ(outlines[1].mPoints, fills[1].mPoints);
    // Each marker is filled, then outlined.
    std::vector<std::string> kinds;
    for (const DrawOp& op : graphics.mOps) {
        kinds.push_back(op.mKind);
    }
    EXPECT_THAT(kinds, ElementsAre("FillRect", "FillGradientRect", "FillPolygon", "DrawPolygon", "FillPolygon",
                                   "DrawPolygon"));
}

TEST_F(GradientEditor, TheActiveKeysMarkerIsOutlinedThicker) {
    SetActive("1");
    const auto outlines = Draw().OfKind("DrawPolygon");
    // Only the active key 1 gets the 2-wide outline.
    EXPECT_EQ(outlines[0].mWidth, 1.0f);
    EXPECT_EQ(outlines[1].mWidth, 2.0f);
}

TEST_F(GradientEditor, TheBarHasOneColourPerColumnSampledAcrossWholeColumns) {
    // At scale 0.7 the bar spans 288 * 0.7 = 201.6 pixels, covered by 202 columns.
    const auto colours = [&](float sx) {
        mScale = {sx, 1.0f};
        return Draw().OfKind("FillGradientRect").at(0).mColors;
    };
    const auto wide = colours(0.7f);
    ASSERT_EQ(wide.size(), 202u);
    EXPECT_EQ(wide[200], glm::vec4(1, 1, 1, 1));
    EXPECT_EQ(wide[201], wide[200]);
    EXPECT_EQ(wide[100], glm::vec4(0.5f, 0.5f, 0.5f, 1));
    // At 0.005 the bar is 1.44 pixels and still gets two columns.
    EXPECT_THAT(colours(0.005f), ElementsAre(glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, 0, 1)));

    mScale = {1, 1};
    // With y down the bar moves to y 0..33 and the markers start below it at 33.5.
    mYUp = false;
    const RecordingGraphics graphics = Draw();
    EXPECT_EQ(graphics.OfKind("FillGradientRect").at(0).mRect, (tq::ui::Rect{6, 0, 288, 33}));
    EXPECT_EQ(graphics.OfKind("FillPolygon").at(0).mPoints.front(), glm::vec2(6.5f, 33.5f));
}

// A host's pixel scale sizes the bar, but its colours stop at 8192, still sampled from the
// gradient's start to its end: a huge scale costs no huge list, and a scale beyond the range of
// size_t no undefined conversion.
TEST_F(GradientEditor, TheBarsColoursAreCappedAtHugePixelScales) {
    SetText(kGradient, BlackToWhite());
    // 288 colours per unit of scale up to 8192: 1 gives 288 and 2 gives 576, while 1e6 and 1e20
    // both stop at 8192. The first colour is always black and the last white.
    for (const auto& [scale, count] : {std::pair{1.0f, 288u}, {2.0f, 576u}, {1e6f, 8192u}, {1e20f, 8192u}}) {
        SCOPED_TRACE(scale);
        mScale = {scale, scale};
        const auto colours = Draw().OfKind("FillGradientRect").at(0).mColors;
        ASSERT_EQ(colours.size(), count);
        EXPECT_EQ(colours.front(), glm::vec4(0, 0, 0, 1));
        EXPECT_EQ(colours.back(), glm::vec4(1, 1, 1, 1));
    }
}

TEST_F(GradientEditor, TheColorParameterRecoloursTheActiveKeyOnly) {
    // The host keys values by the ids in its call records: "2" is the colour, here set to red, and
    // "3" the show toggle.
    mHost.numbers.at("2") = {1, 0, 0};
    SetActive("1");
    tq::GradientInteract::OnColorChanged(mGetter, mSetter, kGradient, kColor);
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(
                                 GradientText("[[0.0," + kBlack + R"(],[1.0,{"color":[1.0,0.0,0.0],"type":0}]])", "1"))));
    // No active key, or index 5 past the two keys, leaves the gradient unwritten.
    for (const char* active : {"", "5"}) {
        SetActive(active);
        tq::GradientInteract::OnColorChanged(mGetter, mSetter, kGradient, kColor);
        EXPECT_THAT(TakeCalls(), IsEmpty()) << active;
    }
}

TEST_F(GradientEditor, TheColorParameterIsShownWithThePanelAndEnabledWhileAKeyIsActive) {
    const struct {
        bool mShown;
        const char* mActive;
        std::vector<std::string> mCalls;
    } cases[] = {
        {false, "1", {"DoShow 2 false"}},
        {true, "1", {"DoShow 2 true", "DoEnable 2 true"}},
        {true, "", {"DoShow 2 true", "DoEnable 2 false"}},
    };
    for (const auto& c : cases) {
        // Show off hides the colour and sends nothing else; show on shows it and enables it only
        // while a key is active.
        mHost.numbers.at("3") = {c.mShown ? 1.0 : 0.0};
        SetActive(c.mActive);
        tq::GradientInteract::OnUpdateColorUI(mGetter, mProperties, kGradient, kColor, kShowGradient);
        EXPECT_EQ(TakeCalls(), c.mCalls);
    }
}

// Text that is not a key position in int32 means no active key; the next selection replaces it.
TEST_F(GradientEditor, AnUnreadableActiveKeyMeansNone) {
    // A handler after the Gradient's still runs.
    mManager->AddUpdateUIHandler([this](const auto&, auto&) { mHost.calls.push_back("next handler"); });
    // None of these is a whole number within int32: a boolean, one too large, a string, an object
    // and one below the int32 minimum.
    for (const char* active : {"true", "1e10", "\"x\"", "{}", "-3000000000"}) {
        SetActive(active);
        mManager->UpdateUI(mGetter, mProperties);
        // Each counts as no active key, so the colour is disabled, and the handler registered
        // after the gradient's still runs.
        EXPECT_THAT(TakeCalls(), ElementsAre("DoShow 2 true", "DoEnable 2 false", "next handler")) << active;
        const auto outlines = Draw().OfKind("DrawPolygon");
        EXPECT_EQ(outlines.at(1).mWidth, 1.0f) << active;
        // The next selection overwrites the unreadable value with a plain 1.
        EXPECT_EQ(Click(294, 45), kAll) << active;
        EXPECT_THAT(TakeCalls(), ElementsAre("DoSetVec3 2 1 1 1", GradientWrite(BlackToWhite("1")))) << active;
    }
    // A fraction is cut to the key's position.
    SetText(kGradient, GradientText("[[0.0," + kBlack + "],[0.5," + kGrey + "],[1.0," + kWhite + "]]", "2.0"));
    const auto outlines = Draw().OfKind("DrawPolygon");
    EXPECT_EQ(outlines.at(1).mWidth, 1.0f);
    // "2.0" selects the third key, the white one at 1.0.
    EXPECT_EQ(outlines.at(2).mWidth, 2.0f);
}

TEST_F(GradientEditor, AnUnusablePixelScaleDrawsAndWritesNothing) {
    // A zero in either axis or a NaN makes every handler return kNone and Draw return false
    // without drawing.
    for (const glm::vec2 scale : {glm::vec2(0, 1), glm::vec2(1, 0), glm::vec2(std::numeric_limits<float>::quiet_NaN(), 1)}) {
        mScale = scale;
        EXPECT_EQ(Click(150, 30, 2), kNone);
        EXPECT_EQ(Drag(150, 30), kNone);
        EXPECT_EQ(mEditor.MouseMove(mGetter, mSetter, Pen(50, 150, 30)), kNone);
        RecordingGraphics graphics;
        EXPECT_FALSE(mEditor.Draw(mGetter, Panel(50), graphics));
        EXPECT_THAT(graphics.mOps, IsEmpty());
    }
    EXPECT_THAT(TakeCalls(), IsEmpty());
}

TEST_F(GradientEditor, OutsideAComponentPanelNothingIsDrawnOrAnswered) {
    tq::InteractBase::InputInfo overlay = Pen(50, 150, 30);
    // The same pen record, but in an Overlay context instead of a Component panel.
    overlay.mContextType = tq::InteractBase::ContextType::Overlay;
    EXPECT_EQ(mEditor.MouseClick(mGetter, mSetter, overlay, 2), kNone);
    EXPECT_EQ(mEditor.MouseMove(mGetter, mSetter, overlay), kNone);
    EXPECT_EQ(mEditor.MouseDrag(mGetter, mSetter, overlay), kNone);
    RecordingGraphics graphics;
    EXPECT_FALSE(mEditor.Draw(mGetter, overlay, graphics));
    EXPECT_THAT(TakeCalls(), IsEmpty());
}

// ---- Registrations ----------------------------------------------------------------------

TEST_F(GradientEditor, EachGradientRegistersItsColourHandlerAndUpdateUIHandler) {
    SetActive("1");
    mHost.numbers.at("2") = {0, 1, 0};
    // Going through the manager shows that the colour parameter's change runs the gradient's
    // registered handler.
    mManager->ParameterChanged(mGetter, mSetter, kColor);
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(
                                 GradientText("[[0.0," + kBlack + R"(],[1.0,{"color":[0.0,1.0,0.0],"type":0}]])", "1"))));
    mManager->UpdateUI(mGetter, mProperties);
    EXPECT_THAT(TakeCalls(), ElementsAre("DoShow 2 true", "DoEnable 2 true"));

    const auto& info = mManager->GetDescriptions().at(kGradient).mInteractInfo;
    ASSERT_TRUE(info.has_value());
    // The gradient's panel is 150 by 50; the ramp below has height 140 and its own index as its
    // only master.
    EXPECT_EQ(info->mWidth, 150);
    EXPECT_EQ(info->mHeight, 50);
    EXPECT_FALSE(info->mCreateInInteractsManager);
    EXPECT_THAT(info->mCreator(kGradient)->GetMasterDescriptionIndexes(), ElementsAre(kColor, kShowGradient));
    const auto& rampInfo = mManager->GetDescriptions().at(kRamp).mInteractInfo;
    ASSERT_TRUE(rampInfo.has_value());
    EXPECT_EQ(rampInfo->mHeight, 140);
    EXPECT_THAT(rampInfo->mCreator(kRamp)->GetMasterDescriptionIndexes(), ElementsAre(kRamp));
}

TEST(GradientRegistration, TwoGradientsSharingAColourFailTheLoad) {
    nlohmann::json description = nlohmann::json::parse(params_test::ReadFixture("editors.json"));
    // The copy gets a new id and script name but keeps the same colour index, so registering
    // parameter 1's UpdateUI handler a second time throws.
    nlohmann::json second = description["parameters"][0];
    second["uniqueID"] = 6;
    second["scriptName"] = "gradient2";
    description["parameters"].push_back(second);
    try {
        params_test::LoadManager(tq::HostKind::Generic, description.dump());
        FAIL() << "no exception";
    } catch (const tq::Exception& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("UpdateUI handler for parameter 1 already registered"));
    }
}

TEST(GradientRegistration, EntriesWithoutTheirEditorsIndicesFailTheLoad) {
    // Removing the gradient's colour or show index, or the ramp's show index, each throws a
    // missing-key error naming that key.
    for (const auto& [position, key] : {std::pair{0, "colorIndex"}, {0, "showControlIndex"}, {3, "showControlIndex"}}) {
        nlohmann::json description = nlohmann::json::parse(params_test::ReadFixture("editors.json"));
        description["parameters"][position].erase(key);
        try {
            params_test::LoadManager(tq::HostKind::Generic, description.dump());
            ADD_FAILURE() << key;
        } catch (const tq::Exception& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(std::string("Failed to find the key \"") + key + "\""));
        }
    }
}

class PickerGradientEditor : public EditorTest {
protected:
    static void SetUpTestSuite() {
        // For the whole suite, the picker records the colour and title it was given and answers
        // (0.25, 0.5, 0.75, 0); TearDownTestSuite removes it so other suites see none.
        spy::GetSpy().mColorPicker = [](const glm::vec4& colour, std::string_view title) {
            Picks().push_back(fmt::format("{} {} {} {} {}", colour.r, colour.g, colour.b, colour.a, title));
            return glm::vec4(0.25f, 0.5f, 0.75f, 0.0f);
        };
    }
    static void TearDownTestSuite() { spy::GetSpy().mColorPicker = nullptr; }
    // Static so the capture-less picker lambda can reach it.
    static std::vector<std::string>& Picks() {
        static std::vector<std::string> picks;
        return picks;
    }
};

TEST_F(PickerGradientEditor, APickerReplacesTheCompanionColour) {
    // With a picker installed, UpdateUI and a colour change write nothing here.
    mManager->UpdateUI(mGetter, mProperties);
    EXPECT_THAT(TakeCalls(), IsEmpty());
    mManager->ParameterChanged(mGetter, mSetter, kColor);
    EXPECT_THAT(TakeCalls(), IsEmpty());

    tq::GradientInteract editor(kGradient, kColor, kShowGradient);
    EXPECT_TRUE(editor.mHasColorPicker);
    SetText(kGradient, BlackToWhite("1"));
    // Double-clicking the active white key opens the picker with white, alpha 1 and the title. Its
    // answer's rgb replaces the key's colour, its alpha is dropped, and no DoSetVec3 is sent.
    EXPECT_EQ(editor.MouseClick(mGetter, mSetter, Pen(50, 294, 30), 2), kRedraw);
    EXPECT_THAT(Picks(), ElementsAre("1 1 1 1 Gradient Color"));
    EXPECT_THAT(TakeCalls(), ElementsAre(GradientWrite(
                                 GradientText("[[0.0," + kBlack + R"(],[1.0,{"color":[0.25,0.5,0.75],"type":0}]])", "1"))));
    RecordingGraphics graphics;
    editor.Draw(mGetter, Panel(50), graphics);
    // With a picker, no outline is thickened even though key 1 is active.
    for (const DrawOp& outline : graphics.OfKind("DrawPolygon")) {
        EXPECT_EQ(outline.mWidth, 1.0f);
    }
    // A plain click drags without selecting.
    EXPECT_EQ(editor.MouseClick(mGetter, mSetter, Pen(50, 6, 30), 1), kCapture);
    EXPECT_THAT(TakeCalls(), IsEmpty());
}

}  // namespace
}  // namespace overlay_test
