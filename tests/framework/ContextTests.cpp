// The per-thread action context that pluginMain pushes for every host call.

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PluginBase/Exception.h"
#include "PluginBase/ThreadContext.h"
#include "SpyEffect.h"
#include "ofxhost/Host.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// Tests the per-thread action context that the plug-in's main entry pushes for each call. Outside
// any action, or inside a context pushed with null pointers, the accessors Effect, InArgs and
// OutArgs must throw a fatal tq::Exception that names the function and the missing item, and
// PeekEffect must return null. A describe call nested inside the spy's describe hook must see the
// inner handle and then the outer one again. Two threads inside describe at the same time must
// each see their own handle. FakeEffect turns the address of a local int into a distinct fake
// handle, and CallDescribe sends describe straight to plug-in 0's main entry.
OfxImageEffectHandle FakeEffect(int& storage) { return reinterpret_cast<OfxImageEffectHandle>(&storage); }

// Skips any host and passes null in and out args, so the only thing the pushed context carries is
// the effect handle.
OfxStatus CallDescribe(OfxImageEffectHandle effect) {
    return OfxGetPlugin(0)->mainEntry(kOfxActionDescribe, effect, nullptr, nullptr);
}

class ContextTest : public testing::Test {
protected:
    // The spy is one object for the whole program, so a describe hook left set here would run
    // inside later tests' describe calls.
    ~ContextTest() override { spy::GetSpy().mOnDescribe = nullptr; }
};

// ADD_FAILURE is reached only when the accessor returns normally. The what() text is checked in
// three parts: it starts with the throwing source file, it names the function with "()" added, and
// it ends with the quoted message built from what and the fatal status name.
template <typename Accessor>
void ExpectOffActionFailure(Accessor accessor, const char* function, const char* what) {
    try {
        accessor();
        ADD_FAILURE() << function << " did not throw";
    } catch (const tq::Exception& exception) {
        EXPECT_EQ(exception.GetCode(), kOfxStatErrFatal);
        EXPECT_THAT(exception.what(), StartsWith("ThreadContext.cpp("));
        EXPECT_THAT(exception.what(), HasSubstr(std::string("Throw in function ") + function + "()"));
        EXPECT_THAT(exception.what(), EndsWith(std::string("with message \"Accessing '") + what +
                                               "' from non OpenFX thread\" and code kOfxStatErrFatal"));
    }
}

TEST_F(ContextTest, AccessorsThrowOffAnActionThread) {
    // Depth 0 means no context is pushed on this thread, which these failures rely on.
    ASSERT_EQ(tq::ThreadContext::Depth(), 0u);
    ExpectOffActionFailure([] { tq::Effect(); }, "Effect", "effect");
    ExpectOffActionFailure([] { tq::InArgs(); }, "InArgs", "in args");
    ExpectOffActionFailure([] { tq::OutArgs(); }, "OutArgs", "out args");
    // Unlike Effect, PeekEffect reports a missing context as null instead of throwing.
    EXPECT_EQ(tq::PeekEffect(), nullptr);
    EXPECT_EQ(tq::ThreadContext::Depth(), 0u);
}

TEST_F(ContextTest, AccessorsThrowWhenTheActionLacksTheirPointer) {
    // Load and unload come without an effect handle or arguments.
    const tq::ThreadContextGuard guard(nullptr, nullptr, nullptr);
    // A pushed context with null pointers fails in the same way, and with the same
    // non-OpenFX-thread message, as no context at all.
    ExpectOffActionFailure([] { tq::Effect(); }, "Effect", "effect");
    ExpectOffActionFailure([] { tq::InArgs(); }, "InArgs", "in args");
    ExpectOffActionFailure([] { tq::OutArgs(); }, "OutArgs", "out args");
    EXPECT_EQ(tq::PeekEffect(), nullptr);
}

TEST_F(ContextTest, NestedCallSeesTheInnerHandleThenTheOuterOne) {
    int outerStorage = 0;
    int innerStorage = 0;
    const OfxImageEffectHandle outer = FakeEffect(outerStorage);
    const OfxImageEffectHandle inner = FakeEffect(innerStorage);
    std::vector<OfxImageEffectHandle> seen;
    // The hook runs once per describe call. The outer call records outer and recurses with inner.
    // The inner call records inner and does not recurse, because inner differs from outer. After
    // the inner call pops its context, the outer call records the handle again, giving {outer,
    // inner, outer}.
    spy::GetSpy().mOnDescribe = [&] {
        seen.push_back(tq::Effect());
        if (tq::Effect() == outer) {
            EXPECT_EQ(CallDescribe(inner), kOfxStatOK);
            seen.push_back(tq::Effect());
        }
    };
    EXPECT_EQ(CallDescribe(outer), kOfxStatOK);
    EXPECT_EQ(seen, (std::vector<OfxImageEffectHandle>{outer, inner, outer}));
    EXPECT_EQ(tq::ThreadContext::Depth(), 0u);
}

TEST_F(ContextTest, EachThreadSeesItsOwnHandle) {
    int firstStorage = 0;
    int secondStorage = 0;
    const OfxImageEffectHandle handles[2] = {FakeEffect(firstStorage), FakeEffect(secondStorage)};
    OfxImageEffectHandle seen[2] = {};
    // With a count of 2, each thread waits inside describe until both have read their handle, so
    // both contexts are pushed at once when the second read happens.
    std::latch bothInside(2);
    spy::GetSpy().mOnDescribe = [&] {
        const OfxImageEffectHandle mine = tq::Effect();
        bothInside.arrive_and_wait();
        // The slot is chosen by the handle read before the wait and filled with the handle read
        // after it. A context shared between threads would leave one slot null or holding the
        // wrong handle.
        seen[mine == handles[0] ? 0 : 1] = tq::Effect();
    };
    std::thread first([&] { EXPECT_EQ(CallDescribe(handles[0]), kOfxStatOK); });
    std::thread second([&] { EXPECT_EQ(CallDescribe(handles[1]), kOfxStatOK); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], handles[0]);
    EXPECT_EQ(seen[1], handles[1]);
}

TEST_F(ContextTest, CurrentClipTimeIsTheInArgumentsTime) {
    // The host is attached and loaded before the property set is made, so the plug-in's property
    // host is available to GetCurrentClipTime.
    ofxhost::Host host;
    host.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    ofxhost::PropertySet inArgs(host, "in-arguments");
    inArgs.DeclareDouble(kOfxPropTime, {12.5});
    // Only in args are pushed. GetCurrentClipTime reads index 0 of kOfxPropTime from them, which
    // is 12.5 here.
    const tq::ThreadContextGuard guard(nullptr, inArgs.Handle(), nullptr);

    EXPECT_EQ(tq::GetCurrentClipTime(), 12.5);

    // Times::Once makes only the next property get fail. The host's kOfxStatErrBadIndex becomes
    // the exception code, and the message quotes the failing call.
    host.FailPropertyGet(kOfxPropTime, kOfxStatErrBadIndex, ofxhost::Times::Once);
    try {
        tq::GetCurrentClipTime();
        ADD_FAILURE() << "a failing host did not make GetCurrentClipTime throw";
    } catch (const tq::Exception& exception) {
        EXPECT_EQ(exception.GetCode(), kOfxStatErrBadIndex);
        EXPECT_THAT(exception.what(),
                    EndsWith("with message \"Failed to call tq::GetPluginBase().GetPropHost()->propGetDouble( "
                             "tq::InArgs(), kOfxPropTime, 0, &time)\" and code kOfxStatErrBadIndex"));
    }
}

}  // namespace
