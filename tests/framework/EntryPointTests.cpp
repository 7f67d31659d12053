// The framework's entry points, dispatch, action context and error rule, in process with the
// spy effect.

#include <gtest/gtest.h>

#include "PluginBase/Exception.h"
#include "PluginBase/ThreadContext.h"
#include "SpyEffect.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

TEST(EntryPoints, RecordComesFromTheHooks) {
    EXPECT_EQ(OfxGetNumberOfPlugins(), 1);
    OfxPlugin* plugin = OfxGetPlugin(0);
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->pluginApi, "OfxImageEffectPluginAPI");
    EXPECT_EQ(plugin->apiVersion, 1);
    EXPECT_STREQ(plugin->pluginIdentifier, "org.nimbrel.tests.Spy");
    EXPECT_EQ(plugin->pluginVersionMajor, 2u);
    EXPECT_EQ(plugin->pluginVersionMinor, 7u);
    EXPECT_EQ(OfxGetPlugin(0), plugin);
    EXPECT_EQ(OfxGetPlugin(1), nullptr);
    EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

TEST(EntryPoints, LoadAndDescribeInProcess) {
    ofxhost::Host host;
    host.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    EXPECT_EQ(host.Load(), kOfxStatOK);
    EXPECT_EQ(host.Describe(), kOfxStatOK);
    EXPECT_EQ(tq::ThreadContext::Depth(), 0u);
}

}  // namespace
