/*
 * Checks the values JSON of the parameters manager. DumpJson writes an array of id and value
 * entries read through a getter, LoadJson applies such an array through a setter, and
 * ApplyDefaultValues writes declared defaults; each is limited to one group, or with -1 covers
 * everything. Tests start from a fresh FakeHost and change its values with ChangeEverything. They
 * then compare host numbers and texts, or the recorded host.calls, after a round trip, a load or a
 * reset.
 */
#include "SpyManager.h"

#include "PluginBase/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace params_test {
namespace {

using nlohmann::json;
using tq::HostKind;
using ::testing::HasSubstr;

const HostKind kHosts[] = {HostKind::Generic, HostKind::DaVinciResolve, HostKind::Nuke};

// Host values match within the float precision of the project factors.
void ExpectSameValues(const FakeHost& actual, const FakeHost& expected) {
    EXPECT_EQ(actual.texts, expected.texts);
    // Both maps must hold the same names; each number then has to match within a relative 1e-5, so
    // an expected 960 allows about 0.01.
    ASSERT_EQ(actual.numbers.size(), expected.numbers.size());
    for (const auto& [name, values] : expected.numbers) {
        const auto& got = actual.numbers.at(name);
        ASSERT_EQ(got.size(), values.size()) << name;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(got[i], values[i], 1e-5 * std::max(1.0, std::abs(values[i]))) << name << "[" << i << "]";
        }
    }
}

// Gives every host value that the values JSON carries something other than its default
// (a Point2 is neither written nor reset).
void ChangeEverything(FakeHost& host) {
    for (auto& [name, values] : host.numbers) {
        if (name == "112") {
            continue;
        }
        for (double& value : values) {
            // 1 becomes 0 and anything else becomes v * 2 + 3, so for example 0 becomes 3 and 0.5
            // becomes 4.
            value = value == 1.0 ? 0.0 : value * 2 + 3;  // a Checkbox holds 0 or 1
        }
    }
    for (auto& [name, text] : host.texts) {
        // The custom parameter 119 needs a text its type can parse back; every other text gets a
        // path.
        text = name == "119" ? R"({"interpolation":1,"keys":[[0,0.5]],"type":1})" : "/models/" + name + ".ply";
    }
}

std::vector<int> IdsOf(const json& values) {
    std::vector<int> ids;
    for (const auto& element : values) {
        // at throws when an entry lacks an id, so a malformed dump fails the test.
        ids.push_back(element.at("id").get<int>());
    }
    return ids;
}

TEST(ValuesJson, DumpThenLoadRestoresEveryValue) {
    for (HostKind kind : kHosts) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto manager = LoadManager(kind);
        FakeHost host = MakeFreshHost(*manager);
        ChangeEverything(host);
        const FakeHost saved = host;
        const auto spatial = SceneSpatialValues(kind, 1920, 1080);
        const json dump = manager->DumpJson(FakeGetter(*manager, spatial, host), -1);

        // Swapping in a fresh host's numbers and copying its texts resets the host, so only
        // LoadJson can bring the saved values back. Reparsing the dumped text also shows the dump
        // survives serialisation.
        MakeFreshHost(*manager).numbers.swap(host.numbers);
        host.texts = MakeFreshHost(*manager).texts;
        manager->LoadJson(FakeSetter(*manager, spatial, host), json::parse(dump.dump()));
        ExpectSameValues(host, saved);
    }
}

TEST(ValuesJson, WritesEachValueTypeInItsForm) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host = MakeFreshHost(*manager);
    const json dump = manager->DumpJson(FakeGetter(*manager, SceneSpatialValues(HostKind::Generic, 1920, 1080), host), -1);
    EXPECT_EQ(IdsOf(dump), (std::vector{103, 104, 106, 107, 109, 110, 111, 113, 114, 115, 116, 117, 119, -5}));
    const std::string text = dump.dump();
    // Each type keeps its own form: a Checkbox as a boolean, the enum and the IntSlider as
    // integers, the Color as an array, the path as a string and the custom value as an object.
    EXPECT_THAT(text, HasSubstr(R"({"id":115,"value":true})"));
    EXPECT_THAT(text, HasSubstr(R"({"id":116,"value":1})"));
    EXPECT_THAT(text, HasSubstr(R"({"id":111,"value":[0.25,0.5,1.0]})"));
    EXPECT_THAT(text, HasSubstr(R"({"id":117,"value":""})"));
    EXPECT_THAT(text, HasSubstr(R"({"id":119,"value":{"interpolation":0,"keys":[[0,1.0],[1,1.0]],"type":0}})"));
    EXPECT_THAT(text, HasSubstr(R"({"id":103,"value":5})"));
}

TEST(ValuesJson, GroupsEndAtTheirOwnGroupEnd) {
    for (HostKind kind : kHosts) {
        auto manager = LoadManager(kind);
        FakeHost host = MakeFreshHost(*manager);
        const FakeGetter getter(*manager, SceneSpatialValues(kind, 1920, 1080), host);
        // Group 5 yields only its members 106 and 107. Group 0 yields every entry except the -5
        // entry that the full dump ends with, and an undefined group yields an empty array.
        EXPECT_EQ(IdsOf(manager->DumpJson(getter, 5)), (std::vector{106, 107}));
        EXPECT_EQ(IdsOf(manager->DumpJson(getter, 0)),
                  (std::vector{103, 104, 106, 107, 109, 110, 111, 113, 114, 115, 116, 117, 119}));
        EXPECT_EQ(manager->DumpJson(getter, 24), json::array());  // a group that is not defined
    }
}

TEST(ValuesJson, BadInputChangesNothing) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host = MakeFreshHost(*manager);
    const FakeSetter setter(*manager, SceneSpatialValues(HostKind::Generic, 1920, 1080), host);

    // An unknown id, an empty array and a null document are accepted without writing anything.
    manager->LoadJson(setter, json::parse(R"([{"id": 9999, "value": 1}])"));
    manager->LoadJson(setter, json::array());
    manager->LoadJson(setter, json());
    EXPECT_TRUE(host.calls.empty());

    // Every row with more than one entry starts with a valid one, yet host.calls stays empty, so
    // the whole input is checked before any value is written.
    const std::pair<const char*, const char*> rows[] = {
        {R"({"id": 115, "value": false})", "cannot use operator[] with a numeric argument with object"},
        {R"([{"id": 115, "value": false}, {"value": 1}])", "key 'id' not found"},
        {R"([{"id": 115, "value": false}, {"id": 103}])", "key 'value' not found"},
        {R"([{"id": 115, "value": false}, {"id": 103, "value": "five"}])", "type must be number, but is string"},
        {R"([{"id": 115, "value": false}, {"id": 111, "value": [1, 2]}])", "array index 2 is out of range"},
        {R"([{"id": 115, "value": false}, 7])", "cannot use at() with number"},
        // A pasted custom value its type cannot read back.
        {R"([{"id": 115, "value": false}, {"id": 119, "value": {"keys": [], "type": 0}}])",
         "key 'interpolation' not found"},
        {R"([{"id": 115, "value": false}, {"id": 119, "value": [1]}])", "cannot use at() with array"},
        // Identifiers and Int or enum values outside int32 or not integers, floats beyond the float range.
        {R"([{"id": 115, "value": false}, {"id": 103.5, "value": 1}])",
         "Values entry 1: \"id\" must be an integer from -2147483648 to 2147483647, not 103.5"},
        {R"([{"id": true, "value": 1}])", "Values entry 0: \"id\" must be an integer from -2147483648 to 2147483647, not true"},
        {R"([{"id": 4294967298, "value": 1}])", "\"id\" must be an integer from -2147483648 to 2147483647, not 4294967298"},
        {R"([{"id": 1e20, "value": 1}])", "\"id\" must be an integer from -2147483648 to 2147483647, not 1e+20"},
        {R"([{"id": -2147483649, "value": 1}])", "not -2147483649"},
        {R"([{"id": 103, "value": 1e20}])", "Values entry 0: \"value\" must be an integer from -2147483648 to 2147483647, not 1e+20"},
        {R"([{"id": 103, "value": 2147483648}])", "\"value\" must be an integer from -2147483648 to 2147483647, not 2147483648"},
        {R"([{"id": 103, "value": 2.5}])", "\"value\" must be an integer from -2147483648 to 2147483647, not 2.5"},
        {R"([{"id": 116, "value": false}])", "\"value\" must be an integer from -2147483648 to 2147483647, not false"},
        {R"([{"id": 116, "value": -3000000000}])", "\"value\" must be an integer from -2147483648 to 2147483647"},
        {R"([{"id": 104, "value": 1e39}])",
         "Values entry 0: \"value\" must be a finite number within the float range, not 1e+39"},
        {R"([{"id": 115, "value": false}, {"id": 111, "value": [1, -1e39, 0]}])",
         "Values entry 1: \"value\"[1] must be a finite number within the float range, not -1e+39"},
    };
    // Each row must throw a json::exception whose text contains the expected message; a row that
    // throws nothing is recorded as a failure.
    for (const auto& [input, message] : rows) {
        try {
            manager->LoadJson(setter, json::parse(input));
            ADD_FAILURE() << input;
        } catch (const json::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(message)) << input;
        }
    }
    EXPECT_TRUE(host.calls.empty());

    // The edges of the ranges pass; integers may be written with a zero fraction.
    manager->LoadJson(setter, json::parse(R"([{"id": 103, "value": -2147483648}, {"id": 103, "value": 2147483647},
        {"id": 116.0, "value": 2.0}, {"id": 104, "value": 3.4e38}])"));
    EXPECT_THAT(host.calls, ::testing::ElementsAre("DoSetInt 103 -2147483648", "DoSetInt 103 2147483647",
                                                   "DoSetEnumValue 116 2", ::testing::StartsWith("DoSetDouble 104 ")));
}

TEST(ValuesJson, LoadAppliesElementsInOrderAndResolvesSubParameters) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host = MakeFreshHost(*manager);
    const FakeSetter setter(*manager, {}, host);
    // Entries apply in array order, so 116 is set to 0 and then to 1. The id 1132 resolves to its
    // Point3 113, while 112, a Point2, and 122 write nothing.
    manager->LoadJson(setter, json::parse(R"([{"id": 116, "value": 0}, {"id": 1132, "value": [4, 5, 6]},
        {"id": 116, "value": 1}, {"id": 112, "value": [1, 1]}, {"id": 117, "value": "/a.ply"}, {"id": 122, "value": 3}])"));
    EXPECT_THAT(host.calls, ::testing::ElementsAre("DoSetEnumValue 116 0", "DoSetVec3 113 4 5 6", "DoSetEnumValue 116 1",
                                                   "DoSetPath 117 /a.ply"));
}

TEST(ValuesJson, ResetLeavesEveryValueAtItsDeclaredDefault) {
    for (HostKind kind : kHosts) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto manager = LoadManager(kind);
        const FakeHost fresh = MakeFreshHost(*manager);
        FakeHost host = fresh;
        ChangeEverything(host);
        // The setter's calls are cleared because only the resulting values are compared with the
        // fresh host.
        manager->ApplyDefaultValues(FakeSetter(*manager, SceneSpatialValues(kind, 1920, 1080), host), -1);
        host.calls.clear();
        ExpectSameValues(host, fresh);
    }
    auto manager = LoadManager(HostKind::DaVinciResolve);
    FakeHost host = MakeFreshHost(*manager);
    EXPECT_EQ(host.numbers["106"], std::vector{1.0});  // declared as 1000 x 0.001
    ChangeEverything(host);
    // Resetting group 5 writes only its two members, 106 back to 1 and 107 to 0.
    manager->ApplyDefaultValues(FakeSetter(*manager, SceneSpatialValues(HostKind::DaVinciResolve, 1920, 1080), host), 5);
    EXPECT_EQ(host.numbers["106"], std::vector{1.0});
    EXPECT_THAT(host.calls, ::testing::ElementsAre("DoSetDouble 106 1", "DoSetDouble 107 0"));
}

}  // namespace
}  // namespace params_test
