// Packing on the real render path: the pattern bundle loaded by ofxhost, whose Draw reports the
// Ramp table it finds in its pack. Ramp texts set through the host reach the samples; a pack
// script that throws fails the render with the script's stack, and the host renders on.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PatternEffect.h"
#include "ofxhost/Host.h"

namespace {

using nlohmann::json;
using testing::HasSubstr;

// Holds one render's outcome: each log message that parses as a JSON object with a "ramp" key
// counts as a tile's report, and everything else is kept apart so a failed status can print it.
struct Render {
    OfxStatus mStatus = kOfxStatOK;
    std::vector<json> mTiles;  // what each tile's Draw reported
    // Every message that is not such an object, including text that is not JSON at all, such as
    // the script failure.
    std::vector<std::string> mOtherMessages;
};

class PatternSession {
public:
    // The calls run in the order the host needs them: bundle, load, describe, describe in the
    // Filter context, then create the instance.
    PatternSession() {
        mHost.LoadBundle(PATTERN_BUNDLE);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
        EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextFilter, &mInstance), kOfxStatOK);
    }
    // The instance is destroyed before the bundle is unloaded.
    ~PatternSession() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
    }

    void Set(const char* id, ofxhost::ParamValue value) { mInstance->GetParam(id).SetValue(std::move(value)); }
    // The ramp text goes in the value's third slot, with the first two left empty.
    void SetRamp(const std::string& text) { Set(pattern::kRamp, {{}, {}, text}); }
    // The flag travels as an int, 1 or 0, in the first slot, with empty text.
    void SetFailScript(bool on) { Set(pattern::kFailScript, {{on ? 1 : 0}, {}, ""}); }

    // Renders a 4 × 2 float image.
    Render RenderFrame() {
        ofxhost::ImageSpec spec;
        spec.mBounds = {0, 0, 4, 2};
        // Four pixels per row at 16 bytes each, that is four 32-bit float channels per pixel.
        spec.mRowBytes = 4 * 16;
        mInstance->FindClip(kOfxImageEffectOutputClipName)->SetImage(spec);
        // Clearing first leaves only this render's messages in the log.
        mHost.ClearLogs();
        Render render;
        render.mStatus = mHost.Render(*mInstance, 0.0);
        for (const auto& message : mHost.Messages()) {
            // With exceptions off, text that is not JSON parses to a discarded value instead of
            // throwing, so it falls through to the other messages.
            const json parsed = json::parse(message.mText, nullptr, false);
            if (parsed.is_object() && parsed.contains("ramp")) {
                render.mTiles.push_back(parsed);
            } else {
                render.mOtherMessages.push_back(message.mText);
            }
        }
        return render;
    }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
};

// Converting to JSON lets the test compare with the parsed "ramp" array by JSON equality, for
// example {0.0f, 0.25f} against [0.0,0.25].
json Samples(std::vector<float> values) { return values; }

TEST(BundlePackingTest, RampTextSetThroughTheHostReachesTheSamples) {
    struct Case {
        const char* mName;
        std::string mText;  // empty: the description's default
        std::vector<float> mSamples;
    };
    // Two linear keys from (0,0) to (1,1) sampled at five even steps give 0, 0.25, 0.5, 0.75 and
    // 1.
    const std::string linear = R"({"interpolation":1,"keys":[[0.0,0.0],[1.0,1.0]],"type":0})";
    const Case cases[] = {
        {"default", "", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"linear", linear, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {"hold", R"({"interpolation":2,"keys":[[0.0,0.2],[0.5,0.8]],"type":0})", {0.2f, 0.2f, 0.8f, 0.8f, 0.8f}},
        {"clamped", R"({"interpolation":1,"keys":[[0.0,-1.0],[1.0,2.0]],"type":1})", {0.0f, 0.0f, 0.5f, 1.0f, 1.0f}},
        {"linear again", linear, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
    };
    // One session serves all cases, so a ramp stays set until the next case replaces it. "default"
    // must run first, and "linear again" checks that the value set after "clamped" still takes
    // effect.
    PatternSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Empty text leaves the current value in place, which only the first case can use to read
        // the default.
        if (!c.mText.empty()) {
            session.SetRamp(c.mText);
        }
        const Render render = session.RenderFrame();
        // On failure, the other messages show why the render failed.
        ASSERT_EQ(render.mStatus, kOfxStatOK) << testing::PrintToString(render.mOtherMessages);
        ASSERT_EQ(render.mTiles.size(), 1u);
        EXPECT_EQ(render.mTiles[0]["ramp"], Samples(c.mSamples));
    }
}

TEST(BundlePackingTest, AThrowingScriptFailsEachRenderWithItsStackAndTheHostRendersOn) {
    PatternSession session;
    session.SetFailScript(true);
    const std::string expected = std::string("Failed to call duk_pcall(script, 1): Error: ") + pattern::kScriptFailure;
    // Two attempts show that a throwing script fails every render the same way, not only the
    // first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const Render render = session.RenderFrame();
        EXPECT_EQ(render.mStatus, kOfxStatFailed);
        EXPECT_TRUE(render.mTiles.empty());
        ASSERT_EQ(render.mOtherMessages.size(), 1u);
        EXPECT_THAT(render.mOtherMessages[0], HasSubstr(expected));
        EXPECT_THAT(render.mOtherMessages[0],
                    HasSubstr(std::string("at PackPattern (") + pattern::kPackFunctionScript + ":3)"));
        // A failed render must still release every image it fetched.
        EXPECT_EQ(session.mHost.OutstandingImages(), 0u);
    }

    // With the script no longer throwing, the same session renders normally again.
    session.SetFailScript(false);
    const Render render = session.RenderFrame();
    EXPECT_EQ(render.mStatus, kOfxStatOK);
    EXPECT_TRUE(render.mOtherMessages.empty());
    EXPECT_EQ(render.mTiles.size(), 1u);
}

}  // namespace
