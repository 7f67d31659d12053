// The real bundle, opened with dlopen by our host.

#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ofxhost/Host.h"

namespace {

const std::string kBundle = NIMBREL_BINARY_DIR "/Nimbrel.ofx.bundle";
const std::string kBinary = kBundle + "/Contents/Linux-x86-64/Nimbrel.ofx";

TEST(NimbrelBundle, RecordNamesTheEffect) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    const OfxPlugin& plugin = host.Plugin();
    EXPECT_STREQ(plugin.pluginApi, "OfxImageEffectPluginAPI");
    EXPECT_EQ(plugin.apiVersion, 1);
    EXPECT_STREQ(plugin.pluginIdentifier, "com.tolvary.Nimbrel");
    EXPECT_EQ(plugin.pluginVersionMajor, 1u);
    EXPECT_EQ(plugin.pluginVersionMinor, 3u);
}

TEST(NimbrelBundle, OffersOnePluginAtIndexZero) {
    void* library = dlopen(kBinary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto count = reinterpret_cast<OfxGetNumberOfPluginsFunction>(dlsym(library, "OfxGetNumberOfPlugins"));
    const auto get = reinterpret_cast<OfxGetPluginFunction>(dlsym(library, "OfxGetPlugin"));
    ASSERT_TRUE(count && get);
    EXPECT_EQ(count(), 1);
    OfxPlugin* first = get(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(get(0), first);
    EXPECT_EQ(get(1), nullptr);
    EXPECT_EQ(get(-1), nullptr);
    dlclose(library);
}

TEST(NimbrelBundle, LoadsAndDescribesTheEffect) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    host.ClearLogs();
    ASSERT_EQ(host.Describe(), kOfxStatOK);

    struct Row {
        std::string mName;
        int mIndex;
        std::string mValue;
    };
    const std::vector<Row> expected = {
        {kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, "0"},
        {kOfxImageEffectPropMultipleClipDepths, 0, "1"},
        {kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte},
        {kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort},
        {kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat},
        {kOfxPropLabel, 0, "Nimbrel"},
        {kOfxImageEffectPluginPropGrouping, 0, "Tolvary"},
        {kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter},
        {kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral},
    };
    const auto log = host.PropertyLog();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(log[row].mSet, "descriptor") << row;
        EXPECT_EQ(log[row].mName, expected[row].mName) << row;
        EXPECT_EQ(log[row].mIndex, expected[row].mIndex) << row;
        EXPECT_EQ(log[row].mValue, expected[row].mValue) << row;
        EXPECT_EQ(log[row].mStatus, kOfxStatOK) << row;
    }
    EXPECT_TRUE(host.Messages().empty());
}

TEST(NimbrelBundle, DescribeIgnoresRejectedSettings) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    host.FailPropertySet("*", kOfxStatErrUnknown);
    EXPECT_EQ(host.Describe(), kOfxStatOK);
    EXPECT_TRUE(host.Messages().empty());
}

}  // namespace
