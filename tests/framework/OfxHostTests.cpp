// Our OpenFX host on its own: its property store, its suite offers and a plug-in written
// against the plain C API.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RawPlugin.h"
#include "ofxhost/Host.h"

namespace {

const OfxPropertySuiteV1& PropertySuite(ofxhost::Host& host) {
    return *static_cast<const OfxPropertySuiteV1*>(host.FetchSuite(kOfxPropertySuite, 1));
}

// Each row calls the suite while the array is built, in row order, so later rows see earlier
// effects. The append at index 2 makes "Ints" {1, 2, 3}, and the dimension row after it reads 3.
TEST(OfxHostProperties, StatusTable) {
    ofxhost::Host host;
    const OfxPropertySuiteV1& suite = PropertySuite(host);
    ofxhost::PropertySet store(host, "store");
    // "Ints" starts with two entries, so indexes 0 and 1 are valid. Index 2 is out of range for a
    // get but one past the end for a set, which appends.
    store.DeclareInt("Ints", {1, 2});
    store.DeclareString("Texts", {"a"});
    const OfxPropertySetHandle set = store.Handle();
    int number = 0;
    double real = 0.0;
    char* text = nullptr;
    int count = 0;

    // Each row holds the status already returned, not a deferred call, and mCase names the row in
    // a failure message.
    const struct {
        const char* mCase;
        OfxStatus mStatus;
        OfxStatus mExpected;
    } rows[] = {
        {"get known", suite.propGetInt(set, "Ints", 1, &number), kOfxStatOK},
        {"get unknown", suite.propGetInt(set, "Missing", 0, &number), kOfxStatErrUnknown},
        {"get past the end", suite.propGetInt(set, "Ints", 2, &number), kOfxStatErrBadIndex},
        {"get negative index", suite.propGetInt(set, "Ints", -1, &number), kOfxStatErrBadIndex},
        {"get wrong type", suite.propGetDouble(set, "Ints", 0, &real), kOfxStatErrValue},
        {"get null set", suite.propGetInt(nullptr, "Ints", 0, &number), kOfxStatErrBadHandle},
        {"set unknown", suite.propSetInt(set, "Missing", 0, 1), kOfxStatErrUnknown},
        {"set wrong type", suite.propSetString(set, "Ints", 0, "x"), kOfxStatErrValue},
        {"set beyond the end", suite.propSetInt(set, "Ints", 3, 9), kOfxStatErrBadIndex},
        {"set null set", suite.propSetInt(nullptr, "Ints", 0, 1), kOfxStatErrBadHandle},
        {"set at the end appends", suite.propSetInt(set, "Ints", 2, 3), kOfxStatOK},
        {"dimension", suite.propGetDimension(set, "Ints", &count), kOfxStatOK},
        {"dimension unknown", suite.propGetDimension(set, "Missing", &count), kOfxStatErrUnknown},
        {"dimension null set", suite.propGetDimension(nullptr, "Ints", &count), kOfxStatErrBadHandle},
        {"reset null set", suite.propReset(nullptr, "Ints"), kOfxStatErrBadHandle},
        {"get string", suite.propGetString(set, "Texts", 0, &text), kOfxStatOK},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.mStatus, row.mExpected) << row.mCase;
    }
    // The one successful integer get read index 1, giving 2, and the test expects the failing gets
    // after it to leave the output untouched.
    EXPECT_EQ(number, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(store.Ints("Ints"), (std::vector<int>{1, 2, 3}));
    EXPECT_STREQ(text, "a");

    // propReset returns "Ints" to its declared values {1, 2} and drops the appended 3.
    EXPECT_EQ(suite.propReset(set, "Ints"), kOfxStatOK);
    EXPECT_EQ(store.Ints("Ints"), (std::vector<int>{1, 2}));
}

// A pointer from propGetString must survive 100 other declared properties and many writes to
// another property. Only setting "Kept" itself may invalidate it, so the test fetches the pointer
// again after that set.
TEST(OfxHostProperties, StringStaysValidUntilItsPropertyIsSetAgain) {
    ofxhost::Host host;
    const OfxPropertySuiteV1& suite = PropertySuite(host);
    ofxhost::PropertySet store(host, "store");
    store.DeclareString("Kept", {"kept value"});
    store.DeclareString("Other", {"x"});
    for (int i = 0; i < 100; ++i) {
        store.DeclareString("Filler" + std::to_string(i), {"filler"});
    }
    char* kept = nullptr;
    ASSERT_EQ(suite.propGetString(store.Handle(), "Kept", 0, &kept), kOfxStatOK);
    // "Other" has one entry, so index 0 overwrites it and each later index equals the current
    // size, making every later call an append.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(suite.propSetString(store.Handle(), "Other", i, "a longer text that is allocated"), kOfxStatOK);
    }
    EXPECT_STREQ(kept, "kept value");

    ASSERT_EQ(suite.propSetString(store.Handle(), "Kept", 0, "new"), kOfxStatOK);
    ASSERT_EQ(suite.propGetString(store.Handle(), "Kept", 0, &kept), kOfxStatOK);
    EXPECT_STREQ(kept, "new");
}

TEST(OfxHostProperties, InjectedFaultsAnswerOnceOrAlways) {
    ofxhost::Host host;
    const OfxPropertySuiteV1& suite = PropertySuite(host);
    ofxhost::PropertySet store(host, "store");
    store.DeclareInt("Ints", {1});
    int value = 0;

    // Times::Once makes only the next propGetInt return the injected status, so the second call
    // reaches the store and succeeds.
    host.FailFunction("propGetInt", kOfxStatErrMemory, ofxhost::Times::Once);
    EXPECT_EQ(suite.propGetInt(store.Handle(), "Ints", 0, &value), kOfxStatErrMemory);
    EXPECT_EQ(suite.propGetInt(store.Handle(), "Ints", 0, &value), kOfxStatOK);

    // A fault keyed on the property name answers every time: both sets are refused and the value
    // stays {1}.
    host.FailPropertySet("Ints", kOfxStatErrValue);
    EXPECT_EQ(suite.propSetInt(store.Handle(), "Ints", 0, 5), kOfxStatErrValue);
    EXPECT_EQ(suite.propSetInt(store.Handle(), "Ints", 0, 5), kOfxStatErrValue);
    EXPECT_EQ(store.Ints("Ints"), std::vector<int>{1});

    // The log records the set name, the property, the value as text and the returned status. Two
    // entries are expected, the first being the first refused set of 5.
    const auto log = host.PropertyLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].mSet, "store");
    EXPECT_EQ(log[0].mName, "Ints");
    EXPECT_EQ(log[0].mValue, "5");
    EXPECT_EQ(log[0].mStatus, kOfxStatErrValue);
}

TEST(OfxHostSuites, WithheldSuitesAreNotOffered) {
    ofxhost::Host host;
    // Withholding matches name and version together, so message suite 2 is refused while version 1
    // is still offered.
    host.WithholdSuite(kOfxMessageSuite, 2);
    host.WithholdSuite(kOfxMemorySuite, 1);
    EXPECT_EQ(host.FetchSuite(kOfxMessageSuite, 2), nullptr);
    EXPECT_EQ(host.FetchSuite(kOfxMemorySuite, 1), nullptr);
    EXPECT_NE(host.FetchSuite(kOfxMessageSuite, 1), nullptr);
    EXPECT_NE(host.FetchSuite(kOfxPropertySuite, 1), nullptr);
    EXPECT_EQ(host.FetchSuite("NoSuchSuite", 1), nullptr);
    EXPECT_EQ(host.FetchSuite(kOfxPropertySuite, 2), nullptr);

    // Every FetchSuite call is logged in order, refused ones included, and mProvided tells whether
    // a suite came back. Entry 2 is the request for message suite version 1.
    const auto log = host.FetchLog();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].mName, kOfxMessageSuite);
    EXPECT_EQ(log[0].mVersion, 2);
    EXPECT_FALSE(log[0].mProvided);
    EXPECT_TRUE(log[2].mProvided);
}

TEST(OfxHostRawPlugin, InstanceGetsExtentAndContextAndKeepsItsData) {
    ofxhost::HostProfile profile = ofxhost::HostProfile::For(ofxhost::HostKind::DaVinciResolve);
    profile.mProjectWidth = 3840.0;
    profile.mProjectHeight = 2160.0;
    ofxhost::Host host(ofxhost::HostKind::DaVinciResolve, profile);
    host.LoadBundle(RAW_PLUGIN_BUNDLE);
    EXPECT_STREQ(host.Plugin().pluginIdentifier, "org.nimbrel.tests.Raw");

    // Load must post exactly one message, non-persistent and with a null handle, so it is tied to
    // no instance. Its id and text are compared verbatim.
    ASSERT_EQ(host.Load(), kOfxStatOK);
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mHandle, nullptr);
    EXPECT_EQ(messages[0].mType, kOfxMessageMessage);
    EXPECT_EQ(messages[0].mId, "raw.load");
    EXPECT_EQ(messages[0].mText, "loaded with 4 suites");
    EXPECT_FALSE(messages[0].mPersistent);

    ofxhost::Effect* instance = nullptr;
    ASSERT_EQ(host.CreateInstance(kOfxImageEffectContextGeneral, &instance), kOfxStatOK);
    // The plug-in keeps its own record in the instance's kOfxPropInstanceData pointer. That record
    // must hold the profile's project size of 3840 by 2160 and the context passed to
    // CreateInstance.
    const auto* data = static_cast<const RawInstanceData*>(instance->Props().Pointer(kOfxPropInstanceData));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mProjectExtent[0], 3840.0);
    EXPECT_EQ(data->mProjectExtent[1], 2160.0);
    EXPECT_STREQ(data->mContext, kOfxImageEffectContextGeneral);

    // Creating the instance must report progress through version 1 of the progress suite as start,
    // update at 0.5 and end, all against the new instance's handle.
    const auto progress = host.Progress();
    ASSERT_EQ(progress.size(), 3u);
    const char* calls[] = {"start", "update", "end"};
    for (size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].mSuiteVersion, 1) << i;
        EXPECT_EQ(progress[i].mCall, calls[i]) << i;
        EXPECT_EQ(progress[i].mHandle, instance->Handle()) << i;
    }
    EXPECT_EQ(progress[0].mLabel, "Creating");
    EXPECT_EQ(progress[1].mValue, 0.5);

    EXPECT_EQ(host.DestroyInstance(*instance), kOfxStatOK);
    // Once the instance is destroyed, the unload action answers kOfxStatReplyDefault, not
    // kOfxStatOK.
    EXPECT_EQ(host.CallAction(kOfxActionUnload, nullptr), kOfxStatReplyDefault);
}

}  // namespace
