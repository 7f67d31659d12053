/*
 * Tests that LoadManager builds a parameter manager from a JSON description for each host kind,
 * and that the manager numbers, finds and describes its entries. With only a host kind it loads a
 * shared description whose entries the first tests address by position. Later tests pass their own
 * inline text to check the skip rules and the message of each failed load. HostIndices reads each
 * entry's host parameter index in order, with -1 for entries not defined on that host.
 */
#include "SpyManager.h"

#include "PluginBase/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

namespace params_test {
namespace {

using tq::ControlType;
using tq::HostKind;
using tq::ParameterDefinitionFlag;
using ::testing::HasSubstr;

// The order of the expected columns in SkipEditorRules.
const HostKind kHosts[] = {HostKind::Generic, HostKind::DaVinciResolve, HostKind::Nuke};

std::vector<int32_t> HostIndices(const tq::ParametersManagerBase& manager) {
    std::vector<int32_t> indices;
    for (const auto& desc : manager.GetDescriptions()) {
        indices.push_back(desc.mParameterIndex);
    }
    return indices;
}

TEST(DescriptionLoading, NumbersHostParametersPerHostKind) {
    // Generic and DaVinci Resolve split the Angle3D into three; Nuke keeps it whole and adds
    // the camera. Skipped entries keep -1.
    const std::vector<int32_t> split = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, -1, -1, 23, -1, -1, -1};
    const std::vector<int32_t> nuke = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                       14, 15, 16, 17, 18, 19, 20, 21, -1, 22, -1, -1, -1};
    // In the split lists the Angle3D at entry 10 takes host indices 10 to 12, so entry 11 starts
    // at 13. Entry 21 is defined only on Nuke. That gives 24 host parameters against Nuke's 23.
    for (HostKind host : {HostKind::Generic, HostKind::DaVinciResolve}) {
        auto manager = LoadManager(host);
        EXPECT_EQ(HostIndices(*manager), split);
        EXPECT_EQ(manager->GetParameterCount(), 24);
        // mConfig is 1 when the Angle3D is split into parts and 0 on Nuke. Each of the three part
        // indices leads back to description 10.
        const auto& angles = manager->GetDescriptions()[10].GetSettings<tq::ParameterAngle3DSettings>();
        EXPECT_EQ(angles.mConfig, 1);
        EXPECT_EQ(std::make_tuple(angles.mXDesc.mParameterIndex, angles.mYDesc.mParameterIndex,
                                  angles.mZDesc.mParameterIndex),
                  std::make_tuple(10, 11, 12));
        for (int hostIndex : {10, 11, 12}) {
            EXPECT_EQ(manager->GetDescriptionByParameterIndex(hostIndex)->mDescriptionIndex, 10);
        }
    }
    auto manager = LoadManager(HostKind::Nuke);
    EXPECT_EQ(HostIndices(*manager), nuke);
    EXPECT_EQ(manager->GetParameterCount(), 23);
    EXPECT_EQ(manager->GetDescriptions()[10].GetSettings<tq::ParameterAngle3DSettings>().mConfig, 0);
    // On Nuke, host index 11 is the entry right after the whole Angle3D, with numId 111.
    EXPECT_EQ(manager->GetDescriptionByParameterIndex(11)->mNumId, 111);
}

TEST(DescriptionLoading, FindsDescriptionsByEveryKey) {
    // Every host kind resolves the same ids. Skipping changes host indices but not lookups by
    // numId or strId. Lookup by host index answers nullptr for -1 and for numbers past the last
    // parameter.
    for (HostKind host : kHosts) {
        auto manager = LoadManager(host);
        EXPECT_EQ(manager->GetDescriptionByNumId(113).mDescriptionIndex, 13);
        EXPECT_EQ(manager->GetDescriptionByNumId(1132).mDescriptionIndex, 13);  // Point3's zControl
        EXPECT_EQ(manager->GetDescriptionByNumId(1102).mDescriptionIndex, 10);  // Angle3D's yControl
        EXPECT_EQ(manager->GetDescriptionByNumId(-5).mStrId, "-5");
        EXPECT_EQ(manager->GetDescriptionByStrId("1132")->mDescriptionIndex, 13);
        EXPECT_EQ(manager->GetDescriptionByStrId("122")->mDescriptionIndex, 22);  // skipped, still found
        EXPECT_EQ(manager->GetDescriptionByStrId("9999"), nullptr);
        EXPECT_EQ(manager->GetDescriptionByParameterIndex(200), nullptr);
        EXPECT_EQ(manager->GetDescriptionByParameterIndex(-1), nullptr);
        EXPECT_TRUE(manager->HasParameterWithNumId(1141));
        EXPECT_FALSE(manager->HasParameterWithNumId(9999));
        // Unlike the strId and host-index lookups, an unknown numId throws, with code 1 and the id
        // in the message.
        try {
            manager->GetDescriptionByNumId(9999);
            FAIL();
        } catch (const tq::Exception& e) {
            EXPECT_EQ(e.GetCode(), 1);
            EXPECT_THAT(e.what(), HasSubstr("\"Failed to find a parameter description by a parameter numeric id 9999\""));
        }
    }
}

TEST(DescriptionLoading, RecordsSettingsDefaultsAndExtra) {
    auto manager = LoadManager(HostKind::Generic);
    const auto& descriptions = manager->GetDescriptions();
    const auto& defaults = *manager->GetDefaultValuesGetter();

    // mExtra keeps an entry's extra JSON as formatted text, and is empty when there is none.
    EXPECT_EQ(descriptions[6].mExtra, "{\n\"ofxType\": \"OfxParamDoubleTypeX\"\n}");
    EXPECT_EQ(descriptions[5].mExtra, "");
    EXPECT_EQ(descriptions[3].mHint, "How many");
    EXPECT_EQ(descriptions[3].mScriptName, "count");
    EXPECT_EQ(descriptions[7].mFlags,
              (std::vector{ParameterDefinitionFlag::YCoordinate, ParameterDefinitionFlag::SerializeAbsoluteCoordinate}));
    // A skipped entry's only flag is Skip.
    EXPECT_EQ(descriptions[22].mFlags, std::vector{ParameterDefinitionFlag::Skip});
    EXPECT_EQ(descriptions[7].GetSettings<tq::ParameterFloatSliderSettings>().mPrecision, 1);
    EXPECT_EQ(descriptions[23].GetSettings<tq::ParameterIntSliderSettings>().mValidMin, INT32_MIN);
    EXPECT_EQ(descriptions[16].GetSettings<tq::ParameterPopupSettings>().mOptions,
              (std::vector<std::string>{"Sphere", "Box"}));
    EXPECT_EQ(descriptions[15].GetSettings<tq::ParameterButtonCheckboxSettings>().mLabel, "On");
    EXPECT_EQ(descriptions[19].GetSettings<tq::ParameterCustomSettings>().mCustomType, "Ramp");
    EXPECT_EQ(descriptions[10].GetSettings<tq::ParameterAngle3DSettings>().mXDesc.mDescriptionIndex, 10);

    // Defaults are read by description index, the numbering of GetDescriptions. That is why
    // skipped entry 22 is still readable.
    EXPECT_EQ(defaults.GetInt(3), 5);
    EXPECT_DOUBLE_EQ(defaults.GetDouble(4), 0.5);   // DisplayPercent: 50 % as a fraction
    EXPECT_DOUBLE_EQ(defaults.GetDouble(6), 1000.0);
    EXPECT_DOUBLE_EQ(defaults.GetDouble(9), 90.0);  // degrees, as written
    EXPECT_DOUBLE_EQ(defaults.GetDouble(22), 7.0);  // skipped entries keep their default
    EXPECT_EQ(defaults.GetRawVec3(10), glm::vec3(10, 20, 30));
    EXPECT_EQ(defaults.GetVec3(11), glm::vec3(0.25f, 0.5f, 1.0f));
    EXPECT_EQ(defaults.GetVec2(12), glm::vec2(1, 2));
    EXPECT_EQ(defaults.GetVec3(13), glm::vec3(1, 2, 3));
    EXPECT_EQ(defaults.GetVec3(14), glm::vec3(0, 0, 0));  // camera offset wins over defaultZ
    EXPECT_TRUE(defaults.GetBool(15));
    EXPECT_EQ(defaults.GetEnumValue(16), 1);
    EXPECT_EQ(defaults.GetFilePath(17), std::filesystem::path());
    EXPECT_EQ(defaults.GetCustomString(19), R"({"interpolation":0,"keys":[[0,1.0],[1,1.0]],"type":0})");
    EXPECT_EQ(defaults.GetInt(23), 0);
}

// skipEditor against the three host kinds: defined (true) or skipped (false).
TEST(DescriptionLoading, SkipEditorRules) {
    struct Row {
        const char* list;
        bool generic, davinci, nuke;
    };
    // A plain host name skips that host, and "!Name" keeps only that host. A list with both gives
    // the same result as the plain name alone. "!Nuke" with "!DaVinci" keeps both of those hosts,
    // and an empty or lowercase name skips nothing.
    const Row rows[] = {
        {R"(["!DaVinci"])", false, true, false},
        {R"(["!Nuke"])", false, false, true},
        {R"(["Nuke"])", true, true, false},
        {R"(["DaVinci"])", true, false, true},
        {R"(["!Nuke", "DaVinci"])", true, false, true},
        {R"([""])", true, true, true},
        {R"(["nuke"])", true, true, true},
        {R"(["!Nuke", "!DaVinci"])", false, true, true},
    };
    for (const Row& row : rows) {
        // Each row's list is spliced into one Button entry as raw JSON, and a skipped entry shows
        // as host index -1.
        const std::string text = std::string(R"({"parameters": [{"control": "Button", "uniqueID": 1, "fullName": "B",
            "hint": "", "scriptName": "", "skipEditor": )") + row.list + "}]}";
        const bool expected[] = {row.generic, row.davinci, row.nuke};
        for (int host = 0; host < 3; ++host) {
            auto manager = LoadManager(kHosts[host], text);
            EXPECT_EQ(manager->GetDescriptions()[0].mParameterIndex != -1, expected[host])
                << row.list << " on host kind " << host;
        }
    }
}

// Entry 0 is marked skipped by its Skip flag and also by skipEditor naming Nuke, yet mFlags holds
// Skip once. A null flags list gives no flags, and entry 1 takes host index 0 because entry 0 is
// skipped.
TEST(DescriptionLoading, SkipIsAddedOnce) {
    auto manager = LoadManager(HostKind::Nuke, R"({"parameters": [
        {"control": "Button", "uniqueID": 1, "fullName": "B", "hint": "", "scriptName": "", "flags": ["Skip"],
         "skipAPI": ["OpenFX", "OpenFX"], "skipEditor": ["Nuke"], "skipConfigs": ["Release"]},
        {"control": "Button", "uniqueID": 2, "fullName": "C", "hint": "", "scriptName": "", "flags": null}]})");
    EXPECT_EQ(manager->GetDescriptions()[0].mFlags, std::vector{ParameterDefinitionFlag::Skip});
    EXPECT_TRUE(manager->GetDescriptions()[1].mFlags.empty());
    EXPECT_EQ(manager->GetDescriptions()[1].mParameterIndex, 0);
}

// Returns the load failure's message, or "loaded" when nothing throws, so every row can be matched
// with one HasSubstr.
std::string MessageOf(const std::string& description) {
    try {
        LoadManager(HostKind::Generic, description);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "loaded";
}

TEST(DescriptionLoading, FailuresNameTheirCause) {
    const std::string head = R"({"parameters": [{"control": "IntSlider", "uniqueID": 1, "fullName": "A", "hint": "", "scriptName": ""},)";
    // Each row pairs a bad description with part of its message. A custom type name must match
    // exactly. A FloatSlider needs displayMin with a value member. Control and flag names must be
    // known ones. Wrongly typed JSON surfaces the JSON library's own errors. A missing required
    // key is named along with the entry's position, or with the description itself for the root.
    const std::pair<std::string, std::string> rows[] = {
        {R"({"parameters": [{"control": "Custom", "uniqueID": 1, "fullName": "R", "hint": "", "scriptName": "",
            "valueType": "ramp", "default": {}}]})",
         R"(Throw in function LoadDesc() with message "Failed to find custom parameter of type "ramp"")"},
        {R"({"parameters": [{"control": "FloatSlider", "uniqueID": 1, "fullName": "F", "hint": "", "scriptName": "",
            "displayMax": {"value": 1}, "precision": null}]})",
         R"("Failed to find the key "displayMin" in parameter entry 0")"},
        {R"({"parameters": [{"control": "FloatSlider", "uniqueID": 1, "fullName": "F", "hint": "", "scriptName": "",
            "displayMin": {"v": 0}, "displayMax": {"value": 1}, "precision": null}]})",
         R"("Failed to find the key "value" of "displayMin" in parameter entry 0")"},
        {R"({"parameters": [{"control": "floatSlider", "uniqueID": 1, "fullName": "F", "hint": "", "scriptName": ""}]})",
         "\"Failed to get a control type from string floatSlider\""},
        {R"({"parameters": [{"control": "Button", "uniqueID": 1, "fullName": "F", "hint": "", "scriptName": "",
            "flags": ["Hidden"]}]})",
         "\"Failed to get a parameter flag from string Hidden\""},
        {R"({"parameters": [{"control": "Button", "uniqueID": 1, "fullName": "F", "hint": "", "scriptName": "",
            "flags": "Skip"}]})",
         "cannot use operator[] with a numeric argument with string"},
        {R"({"parameters": [{"control": "Button", "uniqueID": 1, "fullName": 3, "hint": "", "scriptName": ""}]})",
         "type must be string, but is number"},
        {R"({"parameters": [{"control": "Angle3D", "uniqueID": 1, "fullName": "F", "hint": "", "scriptName": ""}]})",
         R"("Failed to find the key "xControl" in parameter entry 0")"},
        {R"({"parameters": [{"control": "Button", "uniqueID": 1, "fullName": "F", "hint": ""}]})",
         R"("Failed to find the key "scriptName" in parameter entry 0")"},
        {R"({"packs": []})", R"("Failed to find the key "parameters" in the parameter description")"},
        {R"({"parameters": 3})", "cannot use operator[] with a numeric argument with number"},
        {"{\"parameters\": [", "parse_error"},
    };
    for (const auto& [description, message] : rows) {
        EXPECT_THAT(MessageOf(description), HasSubstr(message)) << description;
    }
}

}  // namespace
}  // namespace params_test
