#pragma once

#include "PluginBase/Parameters/Interact/UIGraphics.h"

namespace tq::ui {

// Draws with OpenGL immediate mode into the host's overlay while its draw action runs. Each
// operation sets its own colour (and, for lines, width) and one glBegin/glEnd pair; no blend,
// matrix or shading state is touched.
class GraphicsOFX final : public Graphics {
public:
    // Reads the host's background colour from the running action's in-arguments, then turns
    // polygon smoothing off. A failed read throws with the host's status before any GL call.
    GraphicsOFX();

    Color GetStandardColor(StandardColor color) const override;
    UniquePtr<Brush> MakeBrush(const Color& color) const override;
    UniquePtr<Pen> MakePen(const Color& color, float width) const override;
    UniquePtr<Polygon> MakePolygon() const override;
    void DrawLine(const Point& a, const Point& b, const Pen& pen) const override;
    void DrawLineStrip(const std::vector<Point>& points, const Pen& pen) const override;
    void FillRect(const Rect& rect, const Brush& brush) const override;
    void DrawRect(const Rect& rect, const Pen& pen) const override;
    void FillPolygon(const Polygon& polygon, const Brush& brush) const override;
    void DrawPolygon(const Polygon& polygon, const Pen& pen) const override;
    void FillGradientRect(const Rect& rect, std::span<const glm::vec4> colors) const override;

private:
    Color mBackgroundColor;
};

}  // namespace tq::ui
