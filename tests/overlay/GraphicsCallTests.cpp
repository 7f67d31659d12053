// The OpenGL calls of the overlay drawing, recorded in place of a real OpenGL, and the effect's
// overlay gizmo drawn through it. The real effect is the plug-in object; its host only serves
// the draw action's in-arguments.

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GLCallLog.h"
#include "Nimbrel/GizmoOverlayInteract.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/OFX/ParameterValuesOFX.h"
#include "PluginBase/Parameters/OFX/UIGraphicsOFX.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/ThreadContext.h"
#include "ofxhost/Host.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using tq::ui::Color;
using tq::ui::GraphicsOFX;
using tq::ui::StandardColor;
using Calls = std::vector<std::string>;

class GraphicsCalls : public testing::Test {
protected:
    // Members are built in declaration order: mInArgs needs mHost, and mGuard needs the handle of
    // mInArgs. The guard puts that handle in the thread context, where the GraphicsOFX constructor
    // reads the background colour from it.
    GraphicsCalls() : mInArgs(mHost, "draw in-arguments"), mGuard(nullptr, mInArgs.Handle(), nullptr) {
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        // These three components are what GetStandardColor(Background) returns in the first test,
        // with alpha 1 added.
        mInArgs.DeclareDouble(kOfxInteractPropBackgroundColour, {0.2, 0.3, 0.4});
        // Each test starts from an empty log, whatever was recorded before.
        gl_log::Calls().clear();
    }
    // Unload pairs with the Load in the constructor, so each test gets a freshly loaded host.
    ~GraphicsCalls() override { mHost.Unload(); }

    // The calls of one operation on a graphics object made before it.
    template <typename Draw>
    Calls CallsOf(Draw&& draw) {
        // The object is built before the log is cleared, so its own construction call (glDisable
        // GL_POLYGON_SMOOTH) is left out of the result.
        const GraphicsOFX graphics;
        gl_log::Calls().clear();
        draw(graphics);
        // The result holds only the calls that draw made on the graphics object.
        return gl_log::Calls();
    }

    ofxhost::Host mHost;
    ofxhost::PropertySet mInArgs;
    tq::ThreadContextGuard mGuard;
};

// Constructing the object makes exactly one GL call. Background takes the host's three components
// with alpha 1. Values 1 to 5 map to fixed greys. Value 6 and the out-of-range -1 both give
// transparent black.
TEST_F(GraphicsCalls, ReadsTheBackgroundThenTurnsPolygonSmoothingOff) {
    const GraphicsOFX graphics;
    EXPECT_THAT(gl_log::Calls(), ElementsAre("glDisable GL_POLYGON_SMOOTH"));
    EXPECT_EQ(graphics.GetStandardColor(StandardColor::Background), (Color{0.2f, 0.3f, 0.4f, 1.0f}));
    const std::vector<std::pair<int, Color>> table = {
        {1, {0.5f, 0.5f, 0.5f, 1.0f}}, {2, {0.9f, 0.9f, 0.9f, 1.0f}}, {3, {0.8f, 0.8f, 0.8f, 1.0f}},
        {4, {0.4f, 0.4f, 0.4f, 1.0f}}, {5, {0.7f, 0.7f, 0.7f, 1.0f}}, {6, {0.0f, 0.0f, 0.0f, 0.0f}},
        {-1, {0.0f, 0.0f, 0.0f, 0.0f}}};
    for (const auto& [value, color] : table) {
        // The value is streamed so that a failing row names its enum value.
        EXPECT_EQ(graphics.GetStandardColor(static_cast<StandardColor>(value)), color) << value;
    }
}

// The host's background read fails once with kOfxStatErrValue. The exception carries that status,
// and its text names the source file and the failing call. The constructor throws before its
// glDisable, so the log stays empty.
TEST_F(GraphicsCalls, AFailedBackgroundReadThrowsTheHostStatusBeforeAnyCall) {
    mHost.FailFunction("propGetDoubleN", kOfxStatErrValue, ofxhost::Times::Once);
    try {
        const GraphicsOFX graphics;
        // This line is reached only if construction did not throw.
        FAIL() << "no exception";
    } catch (const tq::Exception& error) {
        EXPECT_EQ(error.GetCode(), kOfxStatErrValue);
        EXPECT_THAT(error.what(), HasSubstr("UIGraphicsOFX.cpp("));
        EXPECT_THAT(error.what(),
                    HasSubstr("Throw in function GraphicsOFX() with message \"Failed to call propHost->propGetDoubleN( "
                              "inArgs, kOfxInteractPropBackgroundColour, 3, bgColor)\" and code kOfxStatErrValue"));
    }
    EXPECT_TRUE(gl_log::Calls().empty());
}

// A pen sets colour then width before glBegin, and a brush sets only colour. Rectangles are {x, y,
// width, height}: {1,2,10,20} has corners (1,2), (11,2), (11,22) and (1,22). DrawRect sends its
// four edges as GL_LINES pairs, eight vertices in all. An empty strip still emits glBegin and
// glEnd.
TEST_F(GraphicsCalls, LinesSetColourThenWidthAndRectanglesAreEightVertices) {
    const Color red{1.0f, 0.0f, 0.0f, 0.5f};
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { g.DrawLine({1, 2}, {3, 4}, *g.MakePen(red, 2.0f)); }),
                ElementsAre("glColor4f 1 0 0 0.5", "glLineWidth 2", "glBegin GL_LINES", "glVertex2f 1 2",
                            "glVertex2f 3 4", "glEnd"));
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { g.DrawLineStrip({}, *g.MakePen(red, 1.0f)); }),
                ElementsAre("glColor4f 1 0 0 0.5", "glLineWidth 1", "glBegin GL_LINE_STRIP", "glEnd"));
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { g.DrawLineStrip({{0, 0}, {5, 6}}, *g.MakePen(red, 1.5f)); }),
                ElementsAre("glColor4f 1 0 0 0.5", "glLineWidth 1.5", "glBegin GL_LINE_STRIP", "glVertex2f 0 0",
                            "glVertex2f 5 6", "glEnd"));
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { g.FillRect({1, 2, 10, 20}, *g.MakeBrush(red)); }),
                ElementsAre("glColor4f 1 0 0 0.5", "glBegin GL_QUADS", "glVertex2f 1 2", "glVertex2f 11 2",
                            "glVertex2f 11 22", "glVertex2f 1 22", "glEnd"));
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { g.DrawRect({1, 2, 10, 20}, *g.MakePen(red, 1.0f)); }),
                ElementsAre("glColor4f 1 0 0 0.5", "glLineWidth 1", "glBegin GL_LINES", "glVertex2f 1 2",
                            "glVertex2f 11 2", "glVertex2f 11 2", "glVertex2f 11 22", "glVertex2f 11 22",
                            "glVertex2f 1 22", "glVertex2f 1 22", "glVertex2f 1 2", "glEnd"));
}

// FillPolygon draws a triangle fan and DrawPolygon a line strip. The open triangle strokes only
// two edges; after Close the strip returns to (0,0).
TEST_F(GraphicsCalls, PolygonsAreFansAndStripsClosedOnlyByClose) {
    const Color grey{0.5f, 0.5f, 0.5f, 1.0f};
    const auto open = [&](const GraphicsOFX& g) {
        auto polygon = g.MakePolygon();
        polygon->AddPoint({0, 0});
        polygon->AddPoint({4, 0});
        polygon->AddPoint({4, 3});
        return polygon;
    };
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { g.FillPolygon(*open(g), *g.MakeBrush(grey)); }),
                ElementsAre("glColor4f 0.5 0.5 0.5 1", "glBegin GL_TRIANGLE_FAN", "glVertex2f 0 0", "glVertex2f 4 0",
                            "glVertex2f 4 3", "glEnd"));
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { g.DrawPolygon(*open(g), *g.MakePen(grey, 2.0f)); }),
                ElementsAre("glColor4f 0.5 0.5 0.5 1", "glLineWidth 2", "glBegin GL_LINE_STRIP", "glVertex2f 0 0",
                            "glVertex2f 4 0", "glVertex2f 4 3", "glEnd"));
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) {
                    auto polygon = open(g);
                    polygon->Close();
                    g.DrawPolygon(*polygon, *g.MakePen(grey, 1.0f));
                }),
                ElementsAre("glColor4f 0.5 0.5 0.5 1", "glLineWidth 1", "glBegin GL_LINE_STRIP", "glVertex2f 0 0",
                            "glVertex2f 4 0", "glVertex2f 4 3", "glVertex2f 0 0", "glEnd"));
}

// Close appends a copy of the first point, so one point becomes two equal points. An empty polygon
// stays empty. No fixture is needed because no GL call or host read is involved.
TEST(Polygons, CloseRepeatsTheFirstPointAndLeavesAnEmptyPolygonEmpty) {
    tq::ui::PolygonGeneral single;
    single.AddPoint({2, 3});
    single.Close();
    EXPECT_EQ(single.mPoints, (std::vector<glm::vec2>{{2, 3}, {2, 3}}));
    tq::ui::PolygonGeneral empty;
    empty.Close();
    EXPECT_TRUE(empty.mPoints.empty());
}

// Foreign is a Polygon but not a PolygonGeneral, and both Fill and Draw throw std::bad_cast for
// it. The log stays empty, so the type check happens before the colour is set.
TEST_F(GraphicsCalls, AForeignPolygonIsRejectedBeforeAnyCall) {
    struct Foreign : tq::ui::Polygon {
        void AddPoint(const glm::vec2&) override {}
        void Close() override {}
    } foreign;
    const GraphicsOFX graphics;
    // The brush and pen are made after this clear and the log still ends empty, so making them
    // emits no GL call.
    gl_log::Calls().clear();
    const auto brush = graphics.MakeBrush({1, 1, 1, 1});
    const auto pen = graphics.MakePen({1, 1, 1, 1}, 1.0f);
    EXPECT_THROW(graphics.FillPolygon(foreign, *brush), std::bad_cast);
    EXPECT_THROW(graphics.DrawPolygon(foreign, *pen), std::bad_cast);
    EXPECT_TRUE(gl_log::Calls().empty());
}

// One column edge per started unit of the width, each with its own colour; fewer colours
// spread across the width.
TEST_F(GraphicsCalls, GradientRectanglesReadOneColourPerStartedUnit) {
    const std::vector<glm::vec4> colors = {{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}};
    // The rectangle is fixed at (10,20) with height 5, so each column edge has one vertex at y 20
    // and one at y 25.
    const auto edges = [&](float width, std::span<const glm::vec4> supplied) {
        return CallsOf([&](const GraphicsOFX& g) { g.FillGradientRect({10, 20, width, 5}, supplied); });
    };
    const Calls three = {"glBegin GL_QUAD_STRIP",   "glColor4f 0 0 0 1",       "glVertex2f 10 20",
                         "glVertex2f 10 25",        "glColor4f 0.5 0.5 0.5 1", "glVertex2f 11 20",
                         "glVertex2f 11 25",        "glColor4f 1 1 1 1",       "glVertex2f 12 20",
                         "glVertex2f 12 25",        "glEnd"};
    // Width 2.5 starts three units, giving edges at x 10, 11 and 12 with colours 0 to 2. Width 3
    // gives the same three edges, and the fourth colour is never read.
    EXPECT_EQ(edges(2.5f, colors), three);
    EXPECT_EQ(edges(3.0f, colors), three);
    // A zero or negative width starts no unit, so only the begin and end calls are made.
    EXPECT_THAT(edges(0.0f, colors), ElementsAre("glBegin GL_QUAD_STRIP", "glEnd"));
    EXPECT_THAT(edges(-1.0f, colors), ElementsAre("glBegin GL_QUAD_STRIP", "glEnd"));
    // Fewer colours than the width asks for: their columns widen to share it.
    const std::vector<glm::vec4> two(colors.begin(), colors.begin() + 2);
    // Two colours across width 3 put the edges at x 10 and 11.5, a step of 1.5.
    EXPECT_THAT(edges(3.0f, two), ElementsAre("glBegin GL_QUAD_STRIP", "glColor4f 0 0 0 1", "glVertex2f 10 20",
                                              "glVertex2f 10 25", "glColor4f 0.5 0.5 0.5 1", "glVertex2f 11.5 20",
                                              "glVertex2f 11.5 25", "glEnd"));
}

// The gizmo draws one white line of width 2 from (1,1) to (100,100) and reports that it drew. Each
// mouse handler returns a default MouseResult, for click counts 1 and 2 as well. It names no
// master parameters.
TEST_F(GraphicsCalls, TheGizmoDrawsOneWhiteLineAndAnswersNothing) {
    GizmoOverlayInteract gizmo;
    // The getter is the default-values getter of the plug-in's own parameters manager.
    const tq::ParameterCurrentValueGetter* getter = tq::GetPluginBase().GetParametersManagerBase().GetDefaultValuesGetter();
    tq::InteractBase::CommonInfo info;
    info.mContextType = tq::InteractBase::ContextType::Overlay;
    EXPECT_THAT(CallsOf([&](const GraphicsOFX& g) { EXPECT_TRUE(gizmo.Draw(*getter, info, g)); }),
                ElementsAre("glColor4f 1 1 1 1", "glLineWidth 2", "glBegin GL_LINES", "glVertex2f 1 1",
                            "glVertex2f 100 100", "glEnd"));
    const tq::ParametersInstanceDataOFX noInstance;
    // The setter is built over default-constructed instance data and an empty brace argument.
    const tq::ParameterValueSetterOFX setter(tq::GetPluginBase().GetParametersManagerBase(), {}, noInstance);
    tq::InteractBase::InputInfo input;
    input.mContextType = tq::InteractBase::ContextType::Overlay;
    input.mPenPosition = {50, 50};
    const tq::InteractBase::MouseResult none;
    EXPECT_EQ(gizmo.MouseClick(*getter, setter, input, 1), none);
    EXPECT_EQ(gizmo.MouseClick(*getter, setter, input, 2), none);
    EXPECT_EQ(gizmo.MouseMove(*getter, setter, input), none);
    EXPECT_EQ(gizmo.MouseLeave(*getter, setter, input), none);
    EXPECT_EQ(gizmo.MouseDrag(*getter, setter, input), none);
    EXPECT_TRUE(gizmo.GetMasterDescriptionIndexes().empty());
}

}  // namespace
