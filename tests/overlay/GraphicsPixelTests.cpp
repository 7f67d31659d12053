// What the overlay drawing puts on screen: an offscreen llvmpipe context with one unit per
// pixel, read back; each value within 1 of what the rasteriser was seen to write.

#include <cmath>
#include <vector>

#include <GL/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EglCanvas.h"
#include "PluginBase/Parameters/OFX/UIGraphicsOFX.h"
#include "PluginBase/ThreadContext.h"
#include "ofxhost/Host.h"

namespace {

using overlay_test::EglCanvas;
using overlay_test::Rgba;
using tq::ui::GraphicsOFX;

// A colour matches when each of its four channels is within 1 of the expected value, which allows
// for the rasteriser's rounding.
MATCHER_P(Near, expected, "") {
    for (size_t c = 0; c < 4; ++c) {
        if (std::abs(arg[c] - expected[c]) > 1) {
            return false;
        }
    }
    return true;
}

// Pixels that nothing drew on are expected to read as all zero.
constexpr Rgba kClear{0, 0, 0, 0};

class GraphicsPixels : public testing::Test {
protected:
    GraphicsPixels() : mInArgs(mHost, "draw in-arguments"), mGuard(nullptr, mInArgs.Handle(), nullptr) {
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        mInArgs.DeclareDouble(kOfxInteractPropBackgroundColour, {0.2, 0.4, 0.6});
    }
    ~GraphicsPixels() override { mHost.Unload(); }

    ofxhost::Host mHost;
    ofxhost::PropertySet mInArgs;
    tq::ThreadContextGuard mGuard;
    // The canvas is declared last, so it is made after the host and the guard and destroyed before
    // them. It is 100 by 100 pixels.
    EglCanvas mCanvas{100, 100};
};

// Rectangle {10,20,30,15} covers x 10 to 39 and y 20 to 34. The test checks two opposite corners
// inside it and one pixel beyond each edge.
TEST_F(GraphicsPixels, ARectangleFillsExactlyItsPixels) {
    const GraphicsOFX graphics;
    graphics.FillRect({10, 20, 30, 15}, *graphics.MakeBrush({1, 0, 0, 1}));
    EXPECT_THAT(mCanvas.Pixel(10, 20), Near(Rgba{255, 0, 0, 255}));
    EXPECT_THAT(mCanvas.Pixel(39, 34), Near(Rgba{255, 0, 0, 255}));
    for (const auto& [x, y] : {std::pair{9, 25}, {40, 25}, {20, 19}, {20, 35}}) {
        EXPECT_THAT(mCanvas.Pixel(x, y), Near(kClear)) << x << "," << y;
    }
}

TEST_F(GraphicsPixels, LineWidthsLightOneOrTwoRows) {
    const GraphicsOFX graphics;
    const tq::ui::Color green{0, 1, 0, 1};
    // A width-1 line on y 40.5 runs through the middle of row 40 and lights that row only.
    graphics.DrawLine({0, 40.5f}, {100, 40.5f}, *graphics.MakePen(green, 1.0f));
    // A width-2 line on the boundary y 50 covers half a pixel either side of it, lighting rows 49
    // and 50.
    graphics.DrawLine({0, 50}, {100, 50}, *graphics.MakePen(green, 2.0f));
    const Rgba lit{0, 255, 0, 255};
    EXPECT_THAT(mCanvas.Pixel(30, 40), Near(lit));
    EXPECT_THAT(mCanvas.Pixel(30, 39), Near(kClear));
    EXPECT_THAT(mCanvas.Pixel(30, 41), Near(kClear));
    EXPECT_THAT(mCanvas.Pixel(30, 49), Near(lit));
    EXPECT_THAT(mCanvas.Pixel(30, 50), Near(lit));
    EXPECT_THAT(mCanvas.Pixel(30, 48), Near(kClear));
    EXPECT_THAT(mCanvas.Pixel(30, 51), Near(kClear));
}

// Colours are shaded between the column edges, so column i shows the mean of colours i and i+1.
TEST_F(GraphicsPixels, AGradientShadesEachColumnBetweenItsEdges) {
    const GraphicsOFX graphics;
    std::vector<glm::vec4> greys;
    for (int i = 0; i < 20; ++i) {
        // Twenty greys run from 0 to 1 in steps of 1/19.
        const float grey = static_cast<float>(i) / 19.0f;
        greys.emplace_back(grey, grey, grey, 1.0f);
    }
    graphics.FillGradientRect({40, 60, 20, 10}, greys);
    for (int i = 0; i < 19; ++i) {
        // Column i is expected to show ((i+0.5)/19)·255, rounded. Column 0 gives 6.7, which rounds
        // to 7.
        const int grey = static_cast<int>(std::lround((i + 0.5) / 19.0 * 255.0));
        EXPECT_THAT(mCanvas.Pixel(40 + i, 65), Near(Rgba{grey, grey, grey, 255})) << i;
    }
    // Width 20 with 20 colours puts edges at x 40 to 59, so only columns 40 to 58 are filled and
    // 59 stays clear.
    EXPECT_THAT(mCanvas.Pixel(59, 65), Near(kClear));
    // y 70 lies one row past the rectangle's height of 10 from y 60.
    EXPECT_THAT(mCanvas.Pixel(45, 70), Near(kClear));
}

TEST_F(GraphicsPixels, APolygonFillsItsInterior) {
    const GraphicsOFX graphics;
    auto polygon = graphics.MakePolygon();
    for (const glm::vec2 point : {glm::vec2{10, 10}, {30, 10}, {30, 30}, {10, 30}}) {
        polygon->AddPoint(point);
    }
    polygon->Close();
    graphics.FillPolygon(*polygon, *graphics.MakeBrush({0, 0, 1, 1}));
    EXPECT_THAT(mCanvas.Pixel(20, 20), Near(Rgba{0, 0, 255, 255}));
    // x 31 is just right of the square's edge at x 30.
    EXPECT_THAT(mCanvas.Pixel(31, 20), Near(kClear));
}

TEST_F(GraphicsPixels, AlphaIsWrittenAsIsUnlessTheHostBlends) {
    const GraphicsOFX graphics;
    graphics.FillRect({0, 0, 10, 10}, *graphics.MakeBrush({0.2f, 0.4f, 0.6f, 0.7f}));
    // With no blending, colour and alpha are stored unchanged: 0.7·255 is 178.5, and the expected
    // 178 is within 1.
    EXPECT_THAT(mCanvas.Pixel(5, 5), Near(Rgba{51, 102, 153, 178}));

    // The test enables blending itself; the graphics object did not, as the unblended result above
    // shows.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    graphics.FillRect({20, 0, 10, 10}, *graphics.MakeBrush({1, 0, 0, 0.5f}));
    glDisable(GL_BLEND);
    // Half-alpha red over clear gives red 255·0.5 ≈ 128 and alpha 0.5·0.5·255 ≈ 64, since the
    // destination is zero.
    EXPECT_THAT(mCanvas.Pixel(25, 5), Near(Rgba{128, 0, 0, 64}));
}

}  // namespace
