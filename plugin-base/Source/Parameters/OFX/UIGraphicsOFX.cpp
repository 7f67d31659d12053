/*
 * Draws interact overlays with immediate-mode OpenGL. Each drawing method sets the current colour,
 * and for pens the line width, issues one glBegin/glEnd primitive and leaves that colour and width
 * set afterwards. Brushes, pens and polygons are plain value objects made here, and polygon
 * drawing accepts only the PolygonGeneral type that MakePolygon returns. The constructor reads the
 * host's background colour from the InArgs() property set, so standard colours can be resolved
 * against it.
 */
#include "PluginBase/Parameters/OFX/UIGraphicsOFX.h"

#include <GL/gl.h>

#include <algorithm>

#include "OFX/CheckStatus.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/ThreadContext.h"

namespace tq::ui {
namespace {

// Sets the GL current colour, which stays in effect for all vertices until the next colour change.
void SetColor(const Color& color) { glColor4f(color.r, color.g, color.b, color.a); }

// Line width must be set before glBegin, because glLineWidth is not allowed between glBegin and
// glEnd.
void SetPen(const Pen& pen) {
    SetColor(pen.mColor);
    glLineWidth(pen.mWidth);
}

void Vertex(float x, float y) { glVertex2f(x, y); }

// Emits the points in order inside whatever primitive the caller has begun.
void Vertices(const std::vector<glm::vec2>& points) {
    for (const glm::vec2& point : points) {
        Vertex(point.x, point.y);
    }
}

}  // namespace

// The host gives three background components; alpha is fixed at 1. Polygon smoothing is turned off
// for the GL context current during construction.
GraphicsOFX::GraphicsOFX() {
    const OfxPropertySuiteV1* propHost = GetPluginBase().GetPropHost();
    const OfxPropertySetHandle inArgs = InArgs();
    double bgColor[3] = {};
    TQ_CHECK_STATUS(propHost->propGetDoubleN( inArgs, kOfxInteractPropBackgroundColour, 3, bgColor),
                    "Failed to call propHost->propGetDoubleN( inArgs, kOfxInteractPropBackgroundColour, 3, bgColor)");
    mBackgroundColor = {static_cast<float>(bgColor[0]), static_cast<float>(bgColor[1]), static_cast<float>(bgColor[2]),
                        1.0f};
    glDisable(GL_POLYGON_SMOOTH);
}

// Standard colours depend on the background read in the constructor, so they can contrast with it.
Color GraphicsOFX::GetStandardColor(StandardColor color) const { return ResolveStandardColor(color, mBackgroundColor); }

UniquePtr<Brush> GraphicsOFX::MakeBrush(const Color& color) const { return MakeUnique<Brush>(color); }

UniquePtr<Pen> GraphicsOFX::MakePen(const Color& color, float width) const { return MakeUnique<Pen>(color, width); }

UniquePtr<Polygon> GraphicsOFX::MakePolygon() const { return MakeUnique<PolygonGeneral>(); }

// One GL_LINES segment from a to b.
void GraphicsOFX::DrawLine(const Point& a, const Point& b, const Pen& pen) const {
    SetPen(pen);
    glBegin(GL_LINES);
    Vertex(a.x, a.y);
    Vertex(b.x, b.y);
    glEnd();
}

// Fewer than two points draw nothing, since a line strip needs at least two vertices.
void GraphicsOFX::DrawLineStrip(const std::vector<Point>& points, const Pen& pen) const {
    SetPen(pen);
    glBegin(GL_LINE_STRIP);
    for (const Point& point : points) {
        Vertex(point.x, point.y);
    }
    glEnd();
}

// Corners go counter-clockwise from (x, y); a zero width or height gives a degenerate quad.
void GraphicsOFX::FillRect(const Rect& rect, const Brush& brush) const {
    SetColor(brush.mColor);
    glBegin(GL_QUADS);
    Vertex(rect.x, rect.y);
    Vertex(rect.x + rect.width, rect.y);
    Vertex(rect.x + rect.width, rect.y + rect.height);
    Vertex(rect.x, rect.y + rect.height);
    glEnd();
}

// Four separate edges, not a loop.
void GraphicsOFX::DrawRect(const Rect& rect, const Pen& pen) const {
    // top is y plus height, which is the upper edge only when y grows upward.
    const float right = rect.x + rect.width;
    const float top = rect.y + rect.height;
    SetPen(pen);
    // Eight vertices in GL_LINES make four independent segments, each corner emitted twice.
    glBegin(GL_LINES);
    Vertex(rect.x, rect.y);
    Vertex(right, rect.y);
    Vertex(right, rect.y);
    Vertex(right, top);
    Vertex(right, top);
    Vertex(rect.x, top);
    Vertex(rect.x, top);
    Vertex(rect.x, rect.y);
    glEnd();
}

// A throwing dynamic_cast: any Polygon other than PolygonGeneral raises std::bad_cast. The
// triangle fan spreads from the first point, so it fills convex outlines correctly.
void GraphicsOFX::FillPolygon(const Polygon& polygon, const Brush& brush) const {
    const auto& general = dynamic_cast<const PolygonGeneral&>(polygon);
    SetColor(brush.mColor);
    glBegin(GL_TRIANGLE_FAN);
    Vertices(general.mPoints);
    glEnd();
}

// A strip, so an outline is closed only when the polygon was.
void GraphicsOFX::DrawPolygon(const Polygon& polygon, const Pen& pen) const {
    // Same cast rule as FillPolygon; the last point is not joined back to the first.
    const auto& general = dynamic_cast<const PolygonGeneral&>(polygon);
    SetPen(pen);
    glBegin(GL_LINE_STRIP);
    Vertices(general.mPoints);
    glEnd();
}

// Column i takes colour i and has its edge at x + i * column, for every edge inside the width;
// the colours between edges are OpenGL's shading. A column is one unit wide, or wider when fewer
// colours than started units are given, so that they spread across the whole width.
void GraphicsOFX::FillGradientRect(const Rect& rect, std::span<const glm::vec4> colors) const {
    // Example: width 10 with 4 colours gives columns of 2.5 and edges at 0, 2.5, 5 and 7.5. With
    // 20 colours the column stays at 1, so only the first 10 are used. No colours at all gives a
    // column of 1 and emits no vertices.
    const float column = colors.empty() ? 1.0f : std::max(1.0f, rect.width / static_cast<float>(colors.size()));
    glBegin(GL_QUAD_STRIP);
    // A quad strip needs at least two edges, so a single colour draws nothing; the last edge lies
    // at or before the right side, never beyond it.
    for (size_t i = 0; i < colors.size() && static_cast<float>(i) * column < rect.width; ++i) {
        const glm::vec4& color = colors[i];
        glColor4f(color.r, color.g, color.b, color.a);
        const float x = rect.x + static_cast<float>(i) * column;
        Vertex(x, rect.y);
        Vertex(x, rect.y + rect.height);
    }
    glEnd();
}

}  // namespace tq::ui
