// The render and region-of-definition actions through the pattern bundle loaded by ofxhost: host
// pixels against the frame positions they stand for, on every host kind, depth and origin,
// tiled and not; failures; regions; and the real effect's transparent black. Render windows
// are in RenderWindowTests.cpp.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PatternEffect.h"
#include "PatternHost.h"
#include "ofxhost/Host.h"

namespace {

using namespace pattern_host;

// For each host kind, depth and premultiplication, one untiled render must give a single tile
// whose record carries the kind's scale, pivots and origin, no lights, a null lights pointer,
// camera type 0, and pixels matching the pattern.
TEST(RenderActionTest, FillsEveryDepthOnEveryHostKind) {
    // A negative x1 checks that pivots below zero pass through unchanged.
    const OfxRectI bounds{-3, 5, 17, 16};  // 20 × 11
    for (const KindCase& kind : kKinds) {
        PatternHost host(kind.mKind);
        for (const Depth& depth : kDepths) {
            for (const char* premultiplication : {kOfxImagePreMultiplied, kOfxImageUnPreMultiplied}) {
                SCOPED_TRACE(::testing::Message() << int(kind.mKind) << " " << depth.mName << " " << premultiplication);
                const Render render = host.RenderImage(Spec(bounds, depth, 12, premultiplication), 0.0, kind.mScale);
                ASSERT_EQ(render.mStatus, kOfxStatOK);
                ASSERT_EQ(render.mTiles.size(), 1u);
                const json& tile = render.mTiles[0];
                EXPECT_EQ(tile["scaleX"], float(kind.mScale.x));
                EXPECT_EQ(tile["scaleY"], float(kind.mScale.y));
                // The x pivot is always the left edge; only the y pivot depends on the kind's
                // origin, so BasePivotY computes it from the same bounds.
                EXPECT_EQ(tile["pivotX"], bounds.x1);
                EXPECT_EQ(tile["pivotY"], BasePivotY(kind, bounds));
                EXPECT_EQ(tile["origin"], kind.mTopLeft ? 1 : 0);
                EXPECT_EQ(tile["lights"], 0);
                EXPECT_EQ(tile["lightsPointerNull"], true);
                EXPECT_EQ(tile["camera"]["mCameraType"], 0);
                // The blue slider is never set here, so the pattern's blue channel is
                // kDefaultBlue.
                host.ExpectPattern(depth, bounds.x1, BasePivotY(kind, bounds), kind.mTopLeft, kDefaultBlue);
            }
        }
        // Checked once per host after all its renders: every image fetched during them must have
        // been released.
        EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
    }
}

// A device of at most 4 texels a side: 20 × 11 in uneven tiles, column by column, equals the
// untiled output byte for byte.
TEST(RenderActionTest, TiledOutputEqualsUntiled) {
    // 20 × 11 on a 4-texel device gives 5 columns of width 4 and rows of 4, 4 and 3, hence the 15
    // tiles.
    const OfxRectI bounds{2, 1, 22, 12};
    for (const KindCase& kind : kKinds) {
        // Only two of the depths are tiled, to keep the test short.
        for (const Depth& depth : {kDepths[0], kDepths[3]}) {
            SCOPED_TRACE(::testing::Message() << int(kind.mKind) << " " << depth.mName);
            std::vector<uint8_t> whole;
            {
                // The untiled reference host lives in its own scope, so it is gone before the
                // tiled host is made.
                PatternHost host(kind.mKind);
                ASSERT_EQ(host.RenderImage(Spec(bounds, depth, 4), 0.0, kind.mScale).mStatus, kOfxStatOK);
                whole = host.Output().mPixels;
            }
            // The second argument caps the device's texture size at 4 texels a side, which forces
            // tiling.
            PatternHost host(kind.mKind, 4);
            const Render render = host.RenderImage(Spec(bounds, depth, 4), 0.0, kind.mScale);
            ASSERT_EQ(render.mStatus, kOfxStatOK);
            EXPECT_EQ(host.Output().mPixels, whole);
            ASSERT_EQ(render.mTiles.size(), 15u);  // 5 columns × 3 rows
            for (size_t i = 0; i < render.mTiles.size(); ++i) {
                // Tiles go column by column: tile i sits in column i / 3, so tile 7 is in column 2
                // with pivotX 2 + 8 = 10.
                EXPECT_EQ(render.mTiles[i]["pivotX"], bounds.x1 + 4 * int(i / 3)) << i;
                EXPECT_EQ(render.mTiles[i]["width"], 4) << i;
                // Only the last row of each column is short: 11 - 2 × 4 leaves 3 rows.
                EXPECT_EQ(render.mTiles[i]["height"], i % 3 == 2 ? 3 : 4) << i;
            }
        }
    }
}

// Below a bottom-left origin (a generic host, Nuke), 1920 × 1080 project at render scale 0.5:
// the pivots of the whole and its two halves, and the halves equal the matching rows of the whole.
TEST(RenderActionTest, BottomLeftPivotCountsFromTheScaledFrameTop) {
    // Both kinds use a bottom-left origin, where the pivot is counted down from the top of the
    // scaled frame.
    for (const HostKind kind : {HostKind::Generic, HostKind::Nuke}) {
        SCOPED_TRACE(int(kind));
        PatternHost host(kind);
        const Depth& depth = kDepths[0];
        // At scale 0.5, a 1920 × 1080 frame becomes 960 × 540; the lower and upper halves are 270
        // rows each.
        const OfxRectI whole{0, 0, 960, 540}, lower{0, 0, 960, 270}, upper{0, 270, 960, 540};
        Render render = host.RenderImage(Spec(whole, depth), 0.0, {0.5, 0.5});
        // The whole image's top touches the frame's top, so its pivot is 0.
        EXPECT_EQ(render.mTiles.at(0)["pivotY"], 0);
        const std::vector<uint8_t> wholePixels = host.Output().mPixels;
        const size_t rowBytes = 960 * 4;
        // The lower half's top is at row 270 of 540, so its pivot is 540 - 270 = 270; the upper
        // half's top is the frame's top, so its pivot is 0.
        for (const auto& [bounds, pivot, firstRow] : {std::tuple{lower, 270, 0}, std::tuple{upper, 0, 270}}) {
            render = host.RenderImage(Spec(bounds, depth), 0.0, {0.5, 0.5});
            EXPECT_EQ(render.mTiles.at(0)["pivotY"], pivot);
            // mPixels starts with kGuard guard bytes before the image. Rows run upward from y = 0,
            // so the lower half matches the whole's rows 0 to 269 and the upper half matches rows
            // 270 to 539.
            const auto first = wholePixels.begin() + kGuard + ptrdiff_t(size_t(firstRow) * rowBytes);
            // Rows are 960 pixels of 4 bytes, as rowBytes assumes for this depth.
            EXPECT_TRUE(std::equal(first, first + ptrdiff_t(270 * rowBytes), host.Output().ImageData()));
        }
    }
}

// The blue slider is 0.4 with a key of 0.8 at time 5, so each render must read it at its own
// action time.
TEST(RenderActionTest, RendersTheSliderAtTheActionsTime) {
    PatternHost host(HostKind::Generic);
    host.Set(pattern::kBlue, {{}, {0.4}, ""});
    host.mInstance->GetParam(pattern::kBlue).SetKey(5.0, {{}, {0.8}, ""});
    const OfxRectI bounds{0, 0, 3, 2};
    const KindCase& generic = kKinds[0];
    const int pivotY = BasePivotY(generic, bounds);
    ASSERT_EQ(host.RenderImage(Spec(bounds, kDepths[0]), 5.0, generic.mScale).mStatus, kOfxStatOK);
    // At time 5 the blue is 0.8 × 255 = 204.
    host.ExpectPattern(kDepths[0], 0, pivotY, false, 204);
    ASSERT_EQ(host.RenderImage(Spec(bounds, kDepths[0]), 0.0, generic.mScale).mStatus, kOfxStatOK);
    // At time 0 the blue is 0.4 × 255 = 102, which shows the value is not kept from the earlier
    // render.
    host.ExpectPattern(kDepths[0], 0, pivotY, false, 102);
}

TEST(RenderActionTest, CameraOnlyWhenTheEffectNeedsOne) {
    PatternHost host(HostKind::Generic);
    // Setting kCamera to 1 makes the pattern effect ask for a camera, so the tile record holds the
    // host's camera and not the zero camera of the first test.
    host.Set(pattern::kCamera, {{1}, {}, ""});
    const Render render = host.RenderImage(Spec({0, 0, 2, 2}, kDepths[0]));
    ASSERT_EQ(render.mStatus, kOfxStatOK);
    EXPECT_EQ(render.mTiles.at(0)["camera"]["mFar"], 100.0);
    EXPECT_EQ(render.mTiles.at(0)["camera"]["mFocalLength"], 1920.0);
}

// The host fills its output with kPoison before the render, so all-kPoison bytes after it mean
// that nothing was written.
TEST(RenderActionTest, FailingDrawLeavesTheImageUntouchedAndReleased) {
    PatternHost host(HostKind::Generic);
    // kThrow makes Draw throw; the render must fail with exactly one message carrying kDrawFailure
    // and still release every image.
    host.Set(pattern::kDraw, {{pattern::kThrow}, {}, ""});
    const Render render = host.RenderImage(Spec({0, 0, 5, 4}, kDepths[3]));
    EXPECT_EQ(render.mStatus, kOfxStatFailed);
    ASSERT_EQ(render.mOtherMessages.size(), 1u);
    EXPECT_NE(render.mOtherMessages[0].find(pattern::kDrawFailure), std::string::npos);
    EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
    EXPECT_TRUE(std::all_of(host.Output().mPixels.begin(), host.Output().mPixels.end(),
                            [](uint8_t b) { return b == kPoison; }));
}

TEST(RenderActionTest, NothingDrawnIsTransparentBlackInEveryDepth) {
    // A 4-texel device, so the 6 × 5 image is drawn in several tiles.
    PatternHost host(HostKind::Nuke, 4);
    host.Set(pattern::kDraw, {{pattern::kNothing}, {}, ""});
    for (const Depth& depth : kDepths) {
        ASSERT_EQ(host.RenderImage(Spec({0, 0, 6, 5}, depth)).mStatus, kOfxStatOK) << depth.mName;
        const uint8_t* data = host.Output().ImageData();
        // Only the image's 5 rows are checked for zero; GuardsIntact then shows that nothing
        // outside them was touched.
        EXPECT_TRUE(std::all_of(data, data + 5 * host.Output().mImage->mRowBytes, [](uint8_t b) { return b == 0; }))
            << depth.mName;
        EXPECT_TRUE(host.GuardsIntact());
    }
}

// The render scale and the render window are read on every host.
TEST(RenderActionTest, FailedInArgumentReads) {
    // Each property is paired with the exact failing call text the render action reports when the
    // host refuses that read.
    const std::pair<const char*, const char*> reads[] = {
        {kOfxImageEffectPropRenderScale,
         "Failed to call GetPluginBase().GetPropHost()->propGetDoubleN( InArgs(), kOfxImageEffectPropRenderScale, 2, "
         "&scale.mX)"},
        {kOfxImageEffectPropRenderWindow,
         "Failed to call GetPluginBase().GetPropHost()->propGetIntN( InArgs(), kOfxImageEffectPropRenderWindow, 4, "
         "corners)"},
    };
    for (const KindCase& kind : kKinds) {
        for (const auto& [property, message] : reads) {
            SCOPED_TRACE(::testing::Message() << int(kind.mKind) << " " << property);
            PatternHost host(kind.mKind);
            // The host answers kOfxStatErrValue for this one property; that status must come back
            // as the render's status, not as a generic failure.
            host.mHost.FailPropertyGet(property, kOfxStatErrValue);
            const Render render = host.RenderImage(Spec({0, 0, 2, 2}, kDepths[0]));
            EXPECT_EQ(render.mStatus, kOfxStatErrValue);
            ASSERT_EQ(render.mOtherMessages.size(), 1u);
            EXPECT_NE(render.mOtherMessages[0].find(message), std::string::npos) << render.mOtherMessages[0];
            // The message also names DrawOFX, where the read was made.
            EXPECT_NE(render.mOtherMessages[0].find("DrawOFX"), std::string::npos);
            // Even when the read fails, the fetched images must be released and the guards left
            // intact.
            EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
            EXPECT_TRUE(host.GuardsIntact());
        }
    }
}

// The scale places the image in the frame: one that is not a positive float, or that scales the
// frame's height beyond int32, is refused on every host before it is used, and nothing is
// written.
TEST(RenderActionTest, RefusesUnexpectedRenderScales) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, infinity, zero and negative scales are not positive floats. 1e300 does not fit a float,
    // and 1e20 scales the frame's height beyond int32.
    const std::pair<OfxPointD, const char*> cases[] = {
        {{nan, 1.0}, "Unexpected render scale of nan by 1"}, {{1.0, inf}, "Unexpected render scale of 1 by inf"},
        {{0.0, 0.5}, "Unexpected render scale of 0 by 0.5"}, {{0.5, -0.5}, "Unexpected render scale of 0.5 by -0.5"},
        {{1e300, 1.0}, "Unexpected render scale of 1e+300 by 1"}, {{1.0, 1e20}, "Unexpected render scale of 1 by 1e+20"},
    };
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(int(kind.mKind));
        PatternHost host(kind.mKind);
        // One host takes every bad scale in turn; each must fail with a single message, no tiles
        // and the poison untouched.
        for (const auto& [scale, message] : cases) {
            const Render render = host.RenderImage(Spec({0, 0, 2, 2}, kDepths[0]), 0.0, scale);
            EXPECT_EQ(render.mStatus, kOfxStatFailed);
            ASSERT_EQ(render.mOtherMessages.size(), 1u);
            EXPECT_NE(render.mOtherMessages[0].find(message), std::string::npos) << render.mOtherMessages[0];
            EXPECT_TRUE(render.mTiles.empty());
            EXPECT_TRUE(std::all_of(host.Output().mPixels.begin(), host.Output().mPixels.end(),
                                    [](uint8_t b) { return b == kPoison; }));
        }
        // A quarter scale on the same host must still render, so earlier refusals leave the
        // instance usable; BasePivotY takes the quarter scale to place the pattern.
        const KindCase quarter{kind.mKind, kind.mTopLeft, {0.25, 0.25}};
        EXPECT_EQ(host.RenderImage(Spec({0, 0, 2, 2}, kDepths[0]), 0.0, quarter.mScale).mStatus, kOfxStatOK);
        host.ExpectPattern(kDepths[0], 0, BasePivotY(quarter, {0, 0, 2, 2}), kind.mTopLeft, kDefaultBlue);
    }
}

TEST(RenderActionTest, RefusesABadHostImage) {
    PatternHost host(HostKind::Generic);
    ofxhost::ImageSpec shortRows = Spec({0, 0, 4, 2}, kDepths[3]);
    // 4 pixels of 16 bytes need 64 bytes a row; 63 is one too few.
    shortRows.mRowBytes = 4 * 16 - 1;
    // y1 5 above y2 2 gives a negative height.
    ofxhost::ImageSpec upsideDown = Spec({0, 5, 4, 2}, kDepths[3]);
    for (const auto& spec : {shortRows, upsideDown}) {
        const Render render = host.RenderImage(spec);
        EXPECT_EQ(render.mStatus, kOfxStatFailed);
        EXPECT_EQ(render.mOtherMessages.size(), 1u);
        EXPECT_TRUE(render.mTiles.empty());
        EXPECT_EQ(host.mHost.OutstandingImages(), 0u);
    }
    // An empty image is no fault: nothing to draw.
    const Render empty = host.RenderImage(Spec({0, 0, 0, 3}, kDepths[3]));
    EXPECT_EQ(empty.mStatus, kOfxStatOK);
    EXPECT_TRUE(empty.mTiles.empty());
    EXPECT_TRUE(empty.mOtherMessages.empty());
    EXPECT_TRUE(host.GuardsIntact());
}

// Asks the host for the region of definition at time 0 and render scale 0.5, and checks the
// status. The region stays all zero if the effect does not set it.
OfxRectD Region(PatternHost& host, OfxStatus expected = kOfxStatOK) {
    OfxRectD region{};
    EXPECT_EQ(host.mHost.GetRegionOfDefinition(*host.mInstance, 0.0, {0.5, 0.5}, region), expected);
    return region;
}

// Exact comparisons: the expected edges are integers held exactly in doubles.
void ExpectRegion(const OfxRectD& region, double x1, double y1, double x2, double y2) {
    EXPECT_EQ(region.x1, x1);
    EXPECT_EQ(region.y1, y1);
    EXPECT_EQ(region.x2, x2);
    EXPECT_EQ(region.y2, y2);
}

TEST(RegionOfDefinitionTest, AnswersEachKind) {
    PatternHost host(HostKind::Generic);
    host.Set(pattern::kRegionKind, {{1}, {}, ""});
    // Kind 1 answers int32's full range on both axes: -2147483648 to 2147483647.
    ExpectRegion(Region(host), -2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0);

    // Kind 0 takes the region from the source clip's region, set here to fractional edges; the
    // effect answers 0, 0, 100, 49 for them.
    host.mInstance->FindClip(kOfxImageEffectSimpleSourceClipName)->mRegionOfDefinition = {0.5, 0.5, 100.9, 50.2};
    host.Set(pattern::kRegionKind, {{0}, {}, ""});
    ExpectRegion(Region(host), 0, 0, 100, 49);

    // Sums beyond int32 are formed exactly, and the render scale is not applied.
    host.Set(pattern::kRegionKind, {{2}, {}, ""});
    host.Set(pattern::kRegionX, {{2147483000}, {}, ""});
    host.Set(pattern::kRegionY, {{-2147483648}, {}, ""});
    host.Set(pattern::kRegionWidth, {{2000}, {}, ""});
    host.Set(pattern::kRegionHeight, {{-10}, {}, ""});
    // x2 = 2147483000 + 2000 = 2147485000 and y2 = -2147483648 - 10 = -2147483658, both beyond
    // int32, so the sums must be formed in a wider type; the width and height are not multiplied
    // by the 0.5 scale.
    ExpectRegion(Region(host), 2147483000.0, -2147483648.0, 2147485000.0, -2147483658.0);

    host.Set(pattern::kRegionKind, {{7}, {}, ""});
    // Earlier messages are cleared so only the one from the unknown kind is counted.
    host.mHost.ClearLogs();
    Region(host, kOfxStatFailed);
    ASSERT_EQ(host.mHost.Messages().size(), 1u);
    EXPECT_NE(host.mHost.Messages()[0].mText.find("Unexpected region of definition kind 7"), std::string::npos);
}

// The region action reads the render scale too; if that read fails, its status is returned and the
// message names GetSpatialRoD.
TEST(RegionOfDefinitionTest, FailedRenderScaleReadOnEveryHost) {
    PatternHost host(HostKind::Generic);
    host.mHost.FailPropertyGet(kOfxImageEffectPropRenderScale, kOfxStatErrValue);
    Region(host, kOfxStatErrValue);
    ASSERT_EQ(host.mHost.Messages().size(), 1u);
    EXPECT_NE(host.mHost.Messages()[0].mText.find("GetSpatialRoD"), std::string::npos);
}

// A capture request waits for a device that can capture; there, the drawing runs inside one
// capture that ends with the render, also when Draw throws, and the thread's effect cache is
// made again. Each tile reports the stand-in's capture starts and stops so far.
TEST(RenderCaptureTest, CapturesOnlyWhereSupported) {
    // Counts are read from the first tile's record, so they show the starts and stops made before
    // that tile was recorded.
    const auto expectCounts = [](const Render& render, int starts, int stops) {
        EXPECT_EQ(render.mTiles.at(0)["captureStarts"], starts);
        EXPECT_EQ(render.mTiles.at(0)["captureStops"], stops);
    };
    for (const bool supported : {false, true}) {
        SCOPED_TRACE(supported ? "capture supported" : "capture unsupported");
        const int once = supported ? 1 : 0;
        // The third argument says whether the device supports capture; the capture request is made
        // through a parameter change on kCaptureFrame.
        PatternHost host(HostKind::Generic, 0, supported);
        ASSERT_EQ(host.mHost.InstanceChanged(*host.mInstance, kOfxChangeUserEdited, kOfxTypeParameter,
                                             pattern::kCaptureFrame),
                  kOfxStatOK);
        const ofxhost::ImageSpec spec = Spec({0, 0, 2, 2}, kDepths[0]);
        const Render first = host.RenderImage(spec);
        ASSERT_EQ(first.mStatus, kOfxStatOK);
        // The first render draws inside the capture, so its stop is not yet counted; the second
        // render sees it.
        EXPECT_EQ(first.mTiles.at(0)["capturing"], supported);
        expectCounts(first, once, 0);
        // The cache serial tells whether the thread's effect cache has been rebuilt; the second
        // render must not rebuild it.
        const int serial = first.mTiles.at(0)["cacheSerial"];
        const Render second = host.RenderImage(spec);
        EXPECT_EQ(second.mTiles.at(0)["capturing"], false);
        EXPECT_EQ(second.mTiles.at(0)["cacheSerial"], serial);
        expectCounts(second, once, once);

        // Draw now throws during a second capture request; the capture must still start, and its
        // stop must show on the next render.
        host.Set(pattern::kDraw, {{pattern::kThrow}, {}, ""});
        host.mHost.InstanceChanged(*host.mInstance, kOfxChangeUserEdited, kOfxTypeParameter, pattern::kCaptureFrame);
        const Render throwing = host.RenderImage(spec);
        EXPECT_EQ(throwing.mStatus, kOfxStatFailed);
        EXPECT_EQ(throwing.mTiles.at(0)["capturing"], supported);
        expectCounts(throwing, 2 * once, once);
        host.Set(pattern::kDraw, {{pattern::kPattern}, {}, ""});
        const Render after = host.RenderImage(spec);
        EXPECT_EQ(after.mTiles.at(0)["capturing"], false);
        expectCounts(after, 2 * once, 2 * once);
        // Without support the request is still pending: it never reaches the device.
        EXPECT_EQ(after.mTiles.at(0)["cacheSerial"], supported ? serial + 1 : serial);
    }
}

// The real effect with no model set (or every model hidden) draws nothing: transparent black,
// without a message.
TEST(RenderActionTest, RealEffectRendersTransparentBlack) {
    // The real effect bundle with no model set, drawn in depth 1: every byte must be zero with no
    // message. Its region of definition at scale 1 is int32's full range, as for kind 1 above.
    PatternHost host(HostKind::Generic, 0, false, NIMBREL_BUNDLE);
    const Render render = host.RenderImage(Spec({0, 0, 8, 6}, kDepths[1]));
    EXPECT_EQ(render.mStatus, kOfxStatOK);
    EXPECT_TRUE(render.mOtherMessages.empty());
    const uint8_t* data = host.Output().ImageData();
    EXPECT_TRUE(std::all_of(data, data + 6 * host.Output().mImage->mRowBytes, [](uint8_t b) { return b == 0; }));
    OfxRectD region{};
    EXPECT_EQ(host.mHost.GetRegionOfDefinition(*host.mInstance, 0.0, {1.0, 1.0}, region), kOfxStatOK);
    ExpectRegion(region, -2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0);
}

}  // namespace
