// The editors' managers over scripted editors: the order in which they are offered the pen,
// capture and drags, the panel stack, masters and which editors are made.

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PluginBase/Parameters/Interact/InteractsManager.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "RecordingGraphics.h"
#include "SpyEffect.h"

namespace {

using testing::ElementsAre;
using tq::InteractBase;
using tq::InteractsManager;
using Result = InteractBase::MouseResult;

// What one scripted editor answers, and the journal all of them write to.
struct Script {
    // IsVisible returns mVisible, Draw returns mDrawn, each mouse handler returns mAnswer, and
    // GetMasterDescriptionIndexes returns mMasters.
    bool mVisible = true;
    bool mDrawn = true;
    Result mAnswer;
    std::vector<int> mMasters;
};

// A function-local static, so every scripted editor appends to the same journal. The fixture
// clears it for each test.
std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

// The context type is printed as an integer, followed by x, y, width and height, for example "0
// 0,140,300,50".
std::string RectText(const InteractBase::CommonInfo& info) {
    return fmt::format("{} {},{},{},{}", static_cast<int>(info.mContextType), info.mRect.x, info.mRect.y,
                       info.mRect.width, info.mRect.height);
}

// Each editor keeps a reference to its Script inside the Scripts() map. Because std::map
// references stay valid across insertions, later edits such as hiding G1 change what a live editor
// answers.
class ScriptedEditor : public InteractBase {
public:
    ScriptedEditor(std::string name, Script& script) : mName(std::move(name)), mScript(script) {}

    bool IsVisible(ContextType, const tq::ParameterCurrentValueGetter&) const override { return mScript.mVisible; }
    bool Draw(const tq::ParameterCurrentValueGetter&, const CommonInfo& info, const tq::ui::Graphics&) override {
        Journal().push_back(mName + " draw " + RectText(info));
        return mScript.mDrawn;
    }
    Result MouseClick(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&, const InputInfo& info,
                      int count) override {
        return Answer(fmt::format("click {}", count), info);
    }
    Result MouseMove(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&,
                     const InputInfo& info) override {
        return Answer("move", info);
    }
    Result MouseLeave(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&,
                      const InputInfo& info) override {
        return Answer("leave", info);
    }
    Result MouseDrag(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&,
                     const InputInfo& info) override {
        return Answer("drag", info);
    }
    std::vector<int> GetMasterDescriptionIndexes() const override { return mScript.mMasters; }

private:
    // Every mouse event logs the editor name, the event, the rectangle and the pen, then returns
    // the scripted answer. A journal line's first word is therefore always the editor's name.
    Result Answer(const std::string& event, const InputInfo& info) {
        Journal().push_back(fmt::format("{} {} {} pen={},{}", mName, event, RectText(info), info.mPenPosition.x,
                                        info.mPenPosition.y));
        return mScript.mAnswer;
    }

    std::string mName;
    Script& mScript;
};

// Scripts by editor name: the global creators' editors are G0, G1, ...; a description's editor
// is named by its description index, P0, P1, ...
std::map<std::string, Script>& Scripts() {
    static std::map<std::string, Script> scripts;
    return scripts;
}

tq::UniquePtr<InteractBase> MakeEditor(const std::string& name) {
    // Scripts()[name] inserts a default Script if none was set, so an unscripted editor is
    // visible, reports drawing, answers kNone and has no masters.
    return tq::UniquePtr<InteractBase>(tq::MakeUnique<ScriptedEditor>(name, Scripts()[name]));
}

// The manager serves the JSON text it was given and registers a "Scripted" custom type. For that
// type, each parameter's editor creator makes the editor P<index>, and the panel size and the
// inManager flag come from the parameter's entry; at() throws if any of these keys is missing.
class DescriptionManager : public tq::ParametersManagerBase {
public:
    explicit DescriptionManager(std::string text) : mText(std::move(text)) {
        RegisterCustomParameter(
            "Scripted",
            {[](const tq::ParameterDescription&, const nlohmann::json& entry) {
                 tq::ParameterInteractInfo info;
                 info.mCreator = [](int32_t index) { return MakeEditor(fmt::format("P{}", index)); };
                 info.mWidth = entry.at("panelWidth").get<int>();
                 info.mHeight = entry.at("panelHeight").get<int>();
                 info.mCreateInInteractsManager = entry.at("inManager").get<bool>();
                 return info;
             },
             [](const tq::ParameterDescription&, const nlohmann::json&) {
                 return tq::MakeUnique<tq::ParameterCustomSettings>();
             },
             nullptr});
    }
    std::string GetJsonDescription() const override { return mText; }

private:
    std::string mText;
};

struct Panel {
    int mWidth;
    int mHeight;
    bool mInManager = false;
};

// The plug-in's manager: a checkbox first, then one scripted custom parameter per panel, and
// `globals` global creators.
void UseManager(const std::vector<Panel>& panels, int globals) {
    nlohmann::json parameters = nlohmann::json::array();
    parameters.push_back({{"control", "Checkbox"}, {"uniqueID", 1}, {"fullName", "Box"}, {"hint", ""},
                          {"scriptName", "box"}});
    for (const Panel& panel : panels) {
        const int id = static_cast<int>(parameters.size()) + 1;
        parameters.push_back({{"control", "Custom"}, {"uniqueID", id}, {"fullName", "Panel"}, {"hint", ""},
                              {"scriptName", fmt::format("panel{}", id)}, {"valueType", "Scripted"},
                              {"default", nlohmann::json::object()}, {"panelWidth", panel.mWidth},
                              {"panelHeight", panel.mHeight}, {"inManager", panel.mInManager}});
    }
    auto manager = tq::MakeUnique<DescriptionManager>(nlohmann::json{{"parameters", parameters}}.dump());
    manager->Load(tq::HostKind::Generic);
    for (int i = 0; i < globals; ++i) {
        manager->GetGlobalInteractCreators().push_back([i] { return MakeEditor(fmt::format("G{}", i)); });
    }
    spy::GetSpy().SetParametersManager(std::move(manager));
}

class Managers : public testing::Test {
protected:
    // Both statics are cleared so that scripts and journal lines from earlier tests cannot leak
    // in.
    Managers() {
        Scripts().clear();
        Journal().clear();
    }
    // Dropping the spy's manager keeps a test's parameters from reaching the next one.
    ~Managers() override { spy::GetSpy().SetParametersManager(nullptr); }

    const tq::ParameterCurrentValueGetter& Getter() const {
        return *spy::GetSpy().GetParametersManagerBase().GetDefaultValuesGetter();
    }

    // A setter that the scripted editors never call.
    struct UnusedSetter : tq::ParameterValueSetter {
        UnusedSetter() : ParameterValueSetter(spy::GetSpy().GetParametersManagerBase(), {}) {}
        void DoSetInt(const tq::ParameterDescription&, int32_t) const override {}
        void DoSetDouble(const tq::ParameterDescription&, double) const override {}
        void DoSetVec2(const tq::ParameterDescription&, const glm::vec2&) const override {}
        void DoSetVec3(const tq::ParameterDescription&, const glm::vec3&) const override {}
        void DoSetBool(const tq::ParameterDescription&, bool) const override {}
        void DoSetPath(const tq::ParameterDescription&, const std::filesystem::path&) const override {}
        void DoResetPath(const tq::ParameterDescription&) const override {}
        void DoSetEnumValue(const tq::ParameterDescription&, int32_t) const override {}
        void DoSetCustomString(const tq::ParameterDescription&, const std::string&,
                               const std::string&) const override {}
    };

    Result Click(InteractsManager& manager, int count = 1) {
        return manager.MouseClick(Getter(), UnusedSetter(), Input(), count);
    }
    Result Drag(InteractsManager& manager) { return manager.MouseDrag(Getter(), UnusedSetter(), Input()); }
    Result Move(InteractsManager& manager) { return manager.MouseMove(Getter(), UnusedSetter(), Input()); }
    Result Leave(InteractsManager& manager) { return manager.MouseLeave(Getter(), UnusedSetter(), Input()); }

    // The pen at (7,8) appears unchanged in every journal line, including those of panel editors
    // with their own rectangles.
    static InteractBase::InputInfo Input() {
        InteractBase::InputInfo info;
        info.mContextType = InteractBase::ContextType::Overlay;
        info.mPenPosition = {7, 8};
        return info;
    }

    // A manager of the global editors G0, G1, G2 with these scripts.
    static InteractsManager Globals(std::vector<Script> scripts) {
        UseManager({}, static_cast<int>(scripts.size()));
        for (size_t i = 0; i < scripts.size(); ++i) {
            Scripts()[fmt::format("G{}", i)] = scripts[i];
        }
        InteractsManager manager;
        manager.CreateInteracts(InteractsManager::Mode::GlobalOnly);
        return manager;
    }
};

// The three flags are, in order, handled, redraw and capture, as the constant names show.
constexpr Result kNone{};
constexpr Result kHandled{true, false, false};
constexpr Result kRedraw{false, true, false};
constexpr Result kCapture{false, false, true};
constexpr Result kCaptureRedraw{false, true, true};
constexpr Result kHandledCapture{true, false, true};

// Each journal line is cut at its first space, leaving the editor name.
std::vector<std::string> Visited() {
    std::vector<std::string> names;
    for (const std::string& line : Journal()) {
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

// A click walks from the last editor to the first and stops at the first that handles it; redraw
// and capture flags gathered on the way are kept. The captured index names the editor that asked
// for capture: G2 in the third case, index 2. A hidden editor is neither asked nor journaled. When
// nobody handles the click, G0's capture request gives index 0.
TEST_F(Managers, AClickVisitsTheEditorsFromLastToFirstUntilOneHandlesIt) {
    const struct {
        const char* mCase;
        std::vector<Script> mScripts;
        std::vector<std::string> mVisited;
        Result mResult;
        int mCapturedIndex;
    } cases[] = {
        {"the last handles", {{}, {}, {.mAnswer = kHandled}}, {"G2"}, kHandled, -1},
        {"redraw, then handled", {{}, {.mAnswer = kHandled}, {.mAnswer = kRedraw}}, {"G2", "G1"},
         {true, true, false}, -1},
        {"capture, then handled", {{}, {.mAnswer = kHandled}, {.mAnswer = kCaptureRedraw}}, {"G2", "G1"},
         {true, true, true}, 2},
        {"a hidden editor is skipped", {{}, {.mVisible = false, .mAnswer = kHandled}, {}}, {"G2", "G0"}, kNone, -1},
        {"nobody handles", {{.mAnswer = kCapture}, {}, {}}, {"G2", "G1", "G0"}, kCapture, 0},
    };
    for (const auto& c : cases) {
        Journal().clear();
        InteractsManager manager = Globals(c.mScripts);
        EXPECT_EQ(Click(manager), c.mResult) << c.mCase;
        EXPECT_EQ(Visited(), c.mVisited) << c.mCase;
        EXPECT_EQ(manager.GetCapturedIndex(), c.mCapturedIndex) << c.mCase;
    }
}

// G1 asks for capture and redraw, so the walk goes on to G0, which handles it. The result keeps
// handled and redraw but drops the capture flag, and no index is recorded.
TEST_F(Managers, MovesAndLeavesVisitLikeClicksButNeverCapture) {
    InteractsManager manager = Globals({{.mAnswer = kHandledCapture}, {.mAnswer = kCaptureRedraw}});
    EXPECT_EQ(Move(manager), (Result{true, true, false}));
    EXPECT_EQ(Leave(manager), (Result{true, true, false}));
    EXPECT_THAT(Visited(), ElementsAre("G1", "G0", "G1", "G0"));
    EXPECT_EQ(manager.GetCapturedIndex(), -1);
}

// With no captor, a drag reaches no editor and returns kNone. Hidden G0 still counts, so G1's
// capture index is 1. The drag then goes only to G1 and returns its answer without the capture
// flag.
TEST_F(Managers, TheCaptureIndexCountsHiddenEditorsAndDragsReachOnlyAVisibleCaptor) {
    InteractsManager manager = Globals({{.mVisible = false}, {.mAnswer = kHandledCapture}, {}});
    EXPECT_EQ(Drag(manager), kNone);
    EXPECT_TRUE(Journal().empty());

    EXPECT_EQ(Click(manager), kHandledCapture);
    EXPECT_EQ(manager.GetCapturedIndex(), 1);
    Journal().clear();
    EXPECT_EQ(Drag(manager), kHandled);
    EXPECT_THAT(Journal(), ElementsAre("G1 drag 2 0,0,0,0 pen=7,8"));

    // Moves leave the capture where it is.
    Move(manager);
    EXPECT_EQ(manager.GetCapturedIndex(), 1);

    // Once G1 is hidden, its capture index stays, but drags reach nobody again.
    Scripts()["G1"].mVisible = false;
    Journal().clear();
    EXPECT_EQ(Drag(manager), kNone);
    EXPECT_TRUE(Journal().empty());
}

// Hidden G1 is neither drawn nor journaled. The result is true if any visible editor returned
// true: G2 does, so the first Draw is true. With G2 hidden only G0 is left, and it returns false.
TEST_F(Managers, DrawingSkipsHiddenEditorsAndSaysWhetherAnyDrew) {
    InteractsManager manager = Globals({{.mDrawn = false}, {.mVisible = false}, {.mDrawn = true}});
    const overlay_test::RecordingGraphics graphics;
    EXPECT_TRUE(manager.Draw(Getter(), InteractBase::CommonInfo{}, graphics));
    EXPECT_THAT(Visited(), ElementsAre("G0", "G2"));
    Scripts()["G2"].mVisible = false;
    EXPECT_FALSE(manager.Draw(Getter(), InteractBase::CommonInfo{}, graphics));
}

TEST_F(Managers, MastersAreEveryEditorsListInOrder) {
    InteractsManager manager = Globals({{.mMasters = {3}}, {.mMasters = {3, 7}}});
    // The lists of all editors are joined in editor order, and the duplicate 3 is kept.
    EXPECT_THAT(manager.GetMasterDescriptionIndexes(), ElementsAre(3, 3, 7));
}

TEST_F(Managers, ModeZeroMakesTheGlobalEditorsAndOtherModesAlsoTheParametersAskingForIt) {
    UseManager({{150, 10, true}, {150, 10, false}, {150, 10, true}}, 2);
    for (const char* name : {"G0", "G1", "P1", "P2", "P3"}) {
        // Each editor gets a distinct master: the digit of its name, plus 10 for P editors. So G0
        // is 0, G1 is 1, and P1 to P3 are 11 to 13.
        Scripts()[name].mMasters = {name[1] - '0' + (name[0] == 'P' ? 10 : 0)};
    }
    InteractsManager globalOnly;
    globalOnly.CreateInteracts(InteractsManager::Mode::GlobalOnly);
    EXPECT_THAT(globalOnly.GetMasterDescriptionIndexes(), ElementsAre(0, 1));
    InteractsManager withParameters;
    withParameters.CreateInteracts(InteractsManager::Mode::WithParameters);
    // Global editors come first. Then come only the panels with inManager set, P1 and P3; P2 is
    // never made.
    EXPECT_THAT(withParameters.GetMasterDescriptionIndexes(), ElementsAre(0, 1, 11, 13));
}

TEST_F(Managers, ComponentPanelsStackFromTheTopOfTheColumnAndHiddenOnesTakeNoRoom) {
    // The parent's rectangle {9,9,9,9} is not reused: every panel rectangle starts at x 0, and the
    // stack starts at y 0.
    const InteractBase::CommonInfo parent{InteractBase::ContextType::Overlay, {2.0f, 0.5f}, {9, 9, 9, 9}, true};
    const auto rects = [&](const std::vector<Panel>& panels, std::vector<bool> visible) {
        UseManager(panels, 0);
        for (size_t i = 0; i < visible.size(); ++i) {
            // visible[i] controls panel editor P{i+1}, because the checkbox takes description
            // index 0.
            Scripts()[fmt::format("P{}", i + 1)].mVisible = visible[i];
        }
        const tq::OverlayComponentsManager manager;
        std::vector<std::string> texts;
        for (const auto& info : manager.GetCommonInfos(Getter(), parent)) {
            EXPECT_EQ(info.mPixelScale, parent.mPixelScale);
            EXPECT_TRUE(info.mYUp);
            texts.push_back(RectText(info));
        }
        return texts;
    };
    // A hidden panel keeps its entry but gets height 0, so the next panel starts at y 0.
    EXPECT_THAT(rects({{150, 140}, {150, 50}}, {false, true}), ElementsAre("0 0,0,300,0", "0 0,0,300,50"));
    // Two visible 150-wide panels get width 300. Heights 140 and 50 are not scaled by the parent's
    // 0.5, so the second panel starts at y 140.
    EXPECT_THAT(rects({{150, 140}, {150, 50}}, {true, true}), ElementsAre("0 0,0,300,140", "0 0,140,300,50"));
    // A 150-wide and a 400-wide panel both get width 400.
    EXPECT_THAT(rects({{150, 140}, {400, 50}}, {true, true}), ElementsAre("0 0,0,400,140", "0 0,140,400,50"));
}

// A double click visits P2 before P1, each with its own rectangle, and P1 handles it and captures.
// The following drag goes only to P1, keeping P1's rectangle and dropping the capture flag from
// the answer.
TEST_F(Managers, PanelEditorsGetTheirOwnRecordsWithThePenUnchanged) {
    UseManager({{150, 140}, {150, 50}}, 0);
    Scripts()["P1"].mAnswer = kHandledCapture;
    tq::OverlayComponentsManager manager;
    EXPECT_EQ(Click(manager, 2), kHandledCapture);
    EXPECT_EQ(Drag(manager), kHandled);
    EXPECT_THAT(Journal(), ElementsAre("P2 click 2 0 0,140,300,50 pen=7,8", "P1 click 2 0 0,0,300,140 pen=7,8",
                                       "P1 drag 0 0,0,300,140 pen=7,8"));
}

}  // namespace
