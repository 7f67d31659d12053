// The effect's hooks, as the framework reads them by name.

#include <gtest/gtest.h>

#include "PluginBase/PluginBase.h"
#include "PluginBase/PluginHooks.h"

namespace {

// Tests the effect's hook functions, which return its name, identifier, grouping, match name and
// version parts. It also checks that CreatePlugin builds an OpenFX plug-in record whose identifier
// and major and minor versions equal those hook values; no record field is checked against the bug
// version or the beta flag.
TEST(NimbrelHooks, NameIdentifierGroupingAndVersion) {
    EXPECT_STREQ(tq::GetPluginName(), "Nimbrel");
    EXPECT_STREQ(tq::GetPluginID(), "com.tolvary.Nimbrel");
    EXPECT_STREQ(tq::GetPluginCategory(), "Tolvary");
    EXPECT_STREQ(tq::GetPluginMatchName(), "Tolvary Nimbrel");
    EXPECT_EQ(tq::GetMajorVersion(), 1);
    EXPECT_EQ(tq::GetMinorVersion(), 3);
    EXPECT_EQ(tq::GetBugVersion(), 0);
    EXPECT_FALSE(tq::IsBetaVersion());
}

TEST(NimbrelHooks, CreatePluginMakesTheRecordFromTheHooks) {
    const tq::UniquePtr<tq::PluginBase> plugin = tq::CreatePlugin();
    ASSERT_TRUE(plugin);
    const OfxPlugin* record = plugin->GetPluginRecord();
    EXPECT_STREQ(record->pluginIdentifier, "com.tolvary.Nimbrel");
    EXPECT_EQ(record->pluginVersionMajor, 1u);
    EXPECT_EQ(record->pluginVersionMinor, 3u);
}

}  // namespace
