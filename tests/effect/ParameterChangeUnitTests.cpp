// The effect's parameters manager on its own: the Info box's number formats and the null-object
// buttons, over the parameter layer's host fakes.

#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Parameter/GeneratedParameters.h"
#include "Parameter/ParametersManager.h"
#include "ParamsTestSupport.h"

namespace {

// Digits are grouped in threes from the right, with a space between groups; the largest uint64_t
// value checks that all 20 digits group correctly.
TEST(ModelInfoFormats, SplatCountsInGroupsOfThree) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},           {7, "7"},           {999, "999"},           {1000, "1 000"},
        {1001, "1 001"},    {123456, "123 456"}, {1000000, "1 000 000"}, {1000999, "1 000 999"},
        {18446744073709551615u, "18 446 744 073 709 551 615"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(ParametersManager::FormatSplatsCount(count), text) << count;
    }
}

TEST(ModelInfoFormats, ByteSizesAtEveryUnitBoundary) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1 kB"},
        {1536, "1.54 kB"},
        {999999, "1e+03 kB"},
        {1000000, "1 MB"},
        {999999999, "1e+03 MB"},
        {1000000000, "1 GB"},
        {2500000000, "2.5 GB"},
        {999999999999, "1e+03 GB"},
        {1000000000000, "1 TB"},
        {999999999999999, "1e+03 TB"},
        {1000000000000000, "1 PB"},
        {123456000000000000, "123 PB"},
        {18446744073709551615u, "1.84e+04 PB"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(ParametersManager::GetBytesize(bytes), text) << bytes;
    }
}

// The buttons are not defined on OpenFX; called anyway, they write nothing.
TEST(NullObjectButtons, WriteNothing) {
    ParametersManager manager;
    manager.Load(tq::HostKind::Generic);
    params_test::FakeHost host = params_test::MakeFreshHost(manager);
    // Drops the calls recorded while the fresh host was built, so the final check sees only what
    // the two buttons wrote.
    host.calls.clear();
    const params_test::FakeSetter setter(manager, params_test::SceneSpatialValues(tq::HostKind::Generic, 1920, 1080),
                                         host);
    // Models 1 and 10, with each button's index offset from that model's own base.
    for (const int32_t model : {1, 10}) {
        const int32_t base = ParameterIndex::ModelBase(model);
        manager.CreateNullObject(setter, base + ParameterIndex::Model::transform_createNullObject);
        manager.UnlinkNullObject(setter, base + ParameterIndex::Model::transform_unlinkNullObject);
    }
    EXPECT_THAT(host.calls, testing::IsEmpty());
}

}  // namespace
