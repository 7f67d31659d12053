// Render windows through the pattern bundle loaded by ofxhost: only the window's pixels are
// written, equal to the same pixels of a full render, on every host kind; windows rendered on
// several threads at once; windows without pixels.

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PatternHost.h"
#include "ofxhost/Host.h"

namespace {

using namespace pattern_host;

// A window (100, 50)-(300, 250) of a 640 × 480 image whose bounds start at (-20, 10), in tiles of
// at most 128: only the 3 × 2 tiles it touches are drawn, its pixels equal those of a full
// render, and every byte outside it keeps the host's marker.
TEST(RenderWindowTest, WritesExactlyTheWindowOnEveryHostKind) {
    const OfxRectI bounds{-20, 10, 620, 490};
    const OfxRectI window{100, 50, 300, 250};
    const Depth& depth = kDepths[2];
    const int pixelBytes = 4 * depth.mChannelBytes;
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(int(kind.mKind));
        PatternHost host(kind.mKind, 128);
        ASSERT_EQ(host.RenderImage(Spec(bounds, depth, 8), 0.0, kind.mScale).mStatus, kOfxStatOK);
        const Bytes full = host.Output().mPixels;
        const Render render = host.RenderImage(Spec(bounds, depth, 8), 0.0, kind.mScale, window);
        ASSERT_EQ(render.mStatus, kOfxStatOK);
        EXPECT_EQ(render.mTiles.size(), 6u);
        const int64_t rowBytes = host.Output().mImage->mRowBytes;
        for (size_t i = 0; i < full.size(); ++i) {
            const int64_t offset = int64_t(i) - kGuard;
            const int64_t x = offset >= 0 ? offset % rowBytes / pixelBytes + bounds.x1 : -1;
            const int64_t y = offset >= 0 ? offset / rowBytes + bounds.y1 : -1;
            const bool inside = x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2 &&
                                offset % rowBytes < 640 * pixelBytes;
            ASSERT_EQ(host.Output().mPixels[i], inside ? full[i] : kPoison) << "byte " << i << " at " << x << ", " << y;
        }
    }
}

// Four threads render the four quarters of one image at once: together they equal one full
// render byte for byte.
TEST(RenderWindowTest, QuartersOnFourThreadsEqualTheWholeImage) {
    const OfxRectI bounds{0, 0, 640, 480};
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(int(kind.mKind));
        PatternHost host(kind.mKind, 200);
        ASSERT_EQ(host.RenderImage(Spec(bounds, kDepths[0]), 0.0, kind.mScale).mStatus, kOfxStatOK);
        const Bytes full = host.Output().mPixels;
        std::fill(host.Output().mPixels.begin() + kGuard, host.Output().mPixels.end() - kGuard, kPoison);
        const OfxRectI quarters[] = {{0, 0, 320, 240}, {320, 0, 640, 240}, {0, 240, 320, 480}, {320, 240, 640, 480}};
        std::vector<OfxStatus> statuses(4, kOfxStatFailed);
        std::vector<std::thread> threads;
        for (size_t q = 0; q < 4; ++q) {
            threads.emplace_back([&, q] { statuses[q] = host.mHost.Render(*host.mInstance, 0.0, kind.mScale, quarters[q]); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(statuses, std::vector<OfxStatus>(4, kOfxStatOK));
        EXPECT_TRUE(host.Output().mPixels == full);
    }
}

// A window outside the image, empty or inverted draws nothing, writes nothing and succeeds.
TEST(RenderWindowTest, WindowsWithoutPixelsRenderNothing) {
    PatternHost host(HostKind::Generic);
    for (const OfxRectI window : {OfxRectI{20, 0, 40, 5}, OfxRectI{0, -9, 20, 0}, OfxRectI{3, 2, 3, 5},
                                  OfxRectI{5, 2, 3, 4}}) {
        const Render render = host.RenderImage(Spec({0, 0, 20, 5}, kDepths[0]), 0.0, {1.0, 1.0}, window);
        EXPECT_EQ(render.mStatus, kOfxStatOK);
        EXPECT_TRUE(render.mTiles.empty());
        EXPECT_TRUE(render.mOtherMessages.empty());
        EXPECT_TRUE(std::all_of(host.Output().mPixels.begin(), host.Output().mPixels.end(),
                                [](uint8_t b) { return b == kPoison; }));
    }
}

}  // namespace
