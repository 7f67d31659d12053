// The real bundle, opened with dlopen by our host.

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ofxhost/Host.h"

namespace {

// Built bundle directory; kBinary is the shared object inside it for the Linux x86-64 layout,
// which some tests open directly with dlopen so the exported entry points are checked without the
// host in between.
const std::string kBundle = NIMBREL_BINARY_DIR "/Nimbrel.ofx.bundle";
const std::string kBinary = kBundle + "/Contents/Linux-x86-64/Nimbrel.ofx";

// Reads the plug-in record the way the host sees it after loading the bundle; changing the API
// name, identifier or the 1.3 version in the effect breaks this test.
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

// Calls the exported entry points directly: index 0 must give the same record pointer on every
// call, and both the index past the end (1) and a negative index must give null.
TEST(NimbrelBundle, OffersOnePluginAtIndexZero) {
    void* library = dlopen(kBinary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto count = reinterpret_cast<OfxGetNumberOfPluginsFunction>(dlsym(library, "OfxGetNumberOfPlugins"));
    const auto get = reinterpret_cast<OfxGetPluginFunction>(dlsym(library, "OfxGetPlugin"));
    // Both symbols must resolve first, so neither null function pointer is ever called.
    ASSERT_TRUE(count && get);
    EXPECT_EQ(count(), 1);
    OfxPlugin* first = get(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(get(0), first);
    EXPECT_EQ(get(1), nullptr);
    EXPECT_EQ(get(-1), nullptr);
    dlclose(library);
}

// Load must succeed before Describe; the logs are cleared in between so only the property sets
// made by Describe are compared.
TEST(NimbrelBundle, LoadsAndDescribesTheEffect) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    host.ClearLogs();
    ASSERT_EQ(host.Describe(), kOfxStatOK);

    // One expected property set: name, index within a multi-valued property, and the value as the
    // host logs it in text.
    struct Row {
        std::string mName;
        int mIndex;
        std::string mValue;
    };
    // Compared row by row, so the effect must make these sets in exactly this order; the depths
    // fill indices 0 to 2 as byte, short, float.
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
    // Sizes must match first so log[row] stays in range below.
    ASSERT_EQ(log.size(), expected.size());
    for (size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(log[row].mSet, "descriptor") << row;
        EXPECT_EQ(log[row].mName, expected[row].mName) << row;
        EXPECT_EQ(log[row].mIndex, expected[row].mIndex) << row;
        EXPECT_EQ(log[row].mValue, expected[row].mValue) << row;
        EXPECT_EQ(log[row].mStatus, kOfxStatOK) << row;
    }
    // A successful describe posts no message.
    EXPECT_TRUE(host.Messages().empty());
}

// "*" makes the host reject every property set; Describe still returns OK and posts nothing, so a
// refused individual setting is not an error.
TEST(NimbrelBundle, DescribeIgnoresRejectedSettings) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    host.FailPropertySet("*", kOfxStatErrUnknown);
    EXPECT_EQ(host.Describe(), kOfxStatOK);
    EXPECT_TRUE(host.Messages().empty());
}

// Fetching the descriptor's property set fails once: Describe returns the host's status unchanged,
// posts one message on the descriptor handle, and also writes the alert to standard error.
TEST(NimbrelBundle, DescribeFailsWithTheHostStatusWhenThePropertySetIsRefused) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    host.FailFunction("getPropertySet", kOfxStatErrBadHandle, ofxhost::Times::Once);
    // Capture starts before Describe so the alert written during it is caught.
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Describe(), kOfxStatErrBadHandle);
    const std::string alert = testing::internal::GetCapturedStderr();
    const std::string ending =
        "with message \"Failed to call mEffectHost->getPropertySet(tq::Effect(), &effectProps)\" and code "
        "kOfxStatErrBadHandle";
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mHandle, host.Descriptor().Handle());
    EXPECT_THAT(messages[0].mText, testing::EndsWith(ending));
    EXPECT_THAT(alert, testing::HasSubstr("Nimbrel: "));
    EXPECT_THAT(alert, testing::HasSubstr(ending));
    // With no property set fetched, no property is ever set.
    EXPECT_TRUE(host.PropertyLog().empty());
}

// Load failures reach the user through the alert (no message suite is fetched yet) on
// standard error, as "Nimbrel: <text>".
struct LoadFailure {
    OfxStatus mStatus;
    std::string mAlert;
};

// Capture spans only this Load, so the returned alert holds nothing from earlier calls.
LoadFailure LoadCapturingAlert(ofxhost::Host& host) {
    testing::internal::CaptureStderr();
    const OfxStatus status = host.Load();
    return {status, testing::internal::GetCapturedStderr()};
}

// With no host pointer given to the plug-in, Load fails with an empty message text and never tries
// to fetch a suite.
TEST(NimbrelBundle, LoadWithoutHostFailsWithEmptyMessage) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    host.SetHostOnPlugin(false);
    const LoadFailure failure = LoadCapturingAlert(host);
    EXPECT_EQ(failure.mStatus, kOfxStatErrMissingHostFeature);
    EXPECT_NE(failure.mAlert.find("Nimbrel: "), std::string::npos) << failure.mAlert;
    EXPECT_NE(failure.mAlert.find("with message \"\" and code kOfxStatErrMissingHostFeature"), std::string::npos)
        << failure.mAlert;
    EXPECT_TRUE(host.FetchLog().empty());
}

// Suites are fetched in a fixed order and Load stops at the first required one that is missing;
// e.g. withholding the parameter suite leaves three fetches, the last one not provided.
TEST(NimbrelBundle, MissingRequiredSuiteFailsLoadAndStopsFetching) {
    const struct {
        const char* mSuite;
        const char* mText;
        size_t mFetches;
    } cases[] = {
        {kOfxImageEffectSuite, "Failed to fetch the image effect suite.", 1},
        {kOfxPropertySuite, "Failed to fetch the property suite.", 2},
        {kOfxParameterSuite, "Failed to fetch the parameter suite.", 3},
        {kOfxMemorySuite, "Failed to fetch the memory suite.", 4},
    };
    // A fresh host per case keeps withheld suites and fetch logs from carrying over.
    for (const auto& c : cases) {
        ofxhost::Host host;
        host.LoadBundle(kBundle);
        host.WithholdSuite(c.mSuite, 1);
        const LoadFailure failure = LoadCapturingAlert(host);
        EXPECT_EQ(failure.mStatus, kOfxStatErrMissingHostFeature) << c.mSuite;
        EXPECT_NE(failure.mAlert.find(std::string("with message \"") + c.mText + "\""), std::string::npos)
            << failure.mAlert;
        const auto fetches = host.FetchLog();
        ASSERT_EQ(fetches.size(), c.mFetches) << c.mSuite;
        EXPECT_EQ(fetches.back().mName, c.mSuite);
        EXPECT_FALSE(fetches.back().mProvided);
        // The message suite is never reached, so nothing goes through it.
        EXPECT_TRUE(host.Messages().empty());
    }
}

// The message suite and both progress suite versions are withheld yet Load succeeds; all twelve
// fetches still happen, in this order, with the progress suite asked at version 1 and then 2.
TEST(NimbrelBundle, LoadFetchesTwelveSuitesAndNeedsNoOptionalOne) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    host.WithholdSuite(kOfxMessageSuite, 1);
    host.WithholdSuite(kOfxProgressSuite, 1);
    host.WithholdSuite(kOfxProgressSuite, 2);
    EXPECT_EQ(host.Load(), kOfxStatOK);
    const std::vector<std::pair<std::string, int>> expected = {
        {kOfxImageEffectSuite, 1}, {kOfxPropertySuite, 1},    {kOfxParameterSuite, 1},
        {kOfxMemorySuite, 1},      {kOfxMessageSuite, 1},     {kOfxInteractSuite, 1},
        {kOfxDrawSuite, 1},        {kOfxParametricParameterSuite, 1}, {kOfxOpenGLRenderSuite, 1},
        {kOfxProgressSuite, 1},    {kOfxProgressSuite, 2},    {kNukeOfxCameraSuite, 1},
    };
    const auto fetches = host.FetchLog();
    ASSERT_EQ(fetches.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fetches[i].mName, expected[i].first) << i;
        EXPECT_EQ(fetches[i].mVersion, expected[i].second) << i;
    }
}

// After a failed load, Describe fails with the same status and repeats the load's text in the
// alert.
TEST(NimbrelBundle, DescribeAfterFailedLoadNamesTheMissingSuite) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    host.WithholdSuite(kOfxImageEffectSuite, 1);
    ASSERT_EQ(LoadCapturingAlert(host).mStatus, kOfxStatErrMissingHostFeature);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Describe(), kOfxStatErrMissingHostFeature);
    const std::string alert = testing::internal::GetCapturedStderr();
    EXPECT_NE(alert.find("with message \"Failed to fetch the image effect suite.\""), std::string::npos) << alert;
}

// A failed reload drops every suite of the earlier successful load, so Describe fails as if never
// loaded.
TEST(NimbrelBundle, FailedReloadKeepsNoSuiteOfTheEarlierLoad) {
    ofxhost::Host host;
    host.LoadBundle(kBundle);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    host.WithholdSuite(kOfxImageEffectSuite, 1);
    ASSERT_EQ(LoadCapturingAlert(host).mStatus, kOfxStatErrMissingHostFeature);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Describe(), kOfxStatErrMissingHostFeature);
    const std::string alert = testing::internal::GetCapturedStderr();
    EXPECT_NE(alert.find("Failed to fetch the image effect suite."), std::string::npos) << alert;
    // The earlier load's message suite is gone too: the text went to the alert only.
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(host.PropertyLog().empty());
}

// The plug-in object of this bundle throws while it is made: the host's dlopen survives, the
// bundle offers no plug-in, and the reason reaches the alert.
TEST(ThrowingFactoryBundle, LoadsWithNoPluginAndSaysWhy) {
    // A separate test bundle whose plug-in object is made while dlopen loads it; the alert is
    // captured around dlopen itself.
    const std::string binary = THROWING_FACTORY_BUNDLE "/Contents/Linux-x86-64/ThrowingFactory.ofx";
    testing::internal::CaptureStderr();
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string alert = testing::internal::GetCapturedStderr();
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_THAT(alert, testing::StartsWith("Thrower: ThrowingFactory.cpp("));
    EXPECT_THAT(alert, testing::HasSubstr("Throw in function ThrowingPlugin() with message \"The effect cannot be "
                                          "made.\" and code kOfxStatErrFatal\n"));

    const auto count = reinterpret_cast<OfxGetNumberOfPluginsFunction>(dlsym(library, "OfxGetNumberOfPlugins"));
    const auto get = reinterpret_cast<OfxGetPluginFunction>(dlsym(library, "OfxGetPlugin"));
    ASSERT_TRUE(count && get);
    // After the throw the library still answers, with zero plug-ins and null at index 0.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(get(0), nullptr);
    dlclose(library);

    // Through the host, the same bundle makes LoadBundle throw std::runtime_error; the repeated
    // alert is captured and dropped.
    ofxhost::Host host;
    testing::internal::CaptureStderr();
    EXPECT_THROW(host.LoadBundle(THROWING_FACTORY_BUNDLE), std::runtime_error);
    testing::internal::GetCapturedStderr();
}

}  // namespace
