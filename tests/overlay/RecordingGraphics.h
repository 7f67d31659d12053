#pragma once

// A drawing layer that records each operation with its points, colour, pen width, rectangle
// and colours, for tests of what editors draw.

#include <string>
#include <vector>

#include "PluginBase/Parameters/Interact/UIGraphics.h"

namespace overlay_test {

struct DrawOp {
    std::string mKind;  // the operation's name, such as "FillRect" or "DrawLineStrip"
    std::vector<glm::vec2> mPoints;
    tq::ui::Color mColor;
    float mWidth = 0.0f;  // the pen's width; 0 for fills
    tq::ui::Rect mRect;
    std::vector<glm::vec4> mColors;  // FillGradientRect's colours, copied one by one
};

class RecordingGraphics final : public tq::ui::Graphics {
public:
    explicit RecordingGraphics(tq::ui::Color background = {0.2f, 0.3f, 0.4f, 1.0f}) : mBackground(background) {}

    tq::ui::Color GetStandardColor(tq::ui::StandardColor color) const override;
    tq::UniquePtr<tq::ui::Brush> MakeBrush(const tq::ui::Color& color) const override;
    tq::UniquePtr<tq::ui::Pen> MakePen(const tq::ui::Color& color, float width) const override;
    tq::UniquePtr<tq::ui::Polygon> MakePolygon() const override;
    void DrawLine(const tq::ui::Point& a, const tq::ui::Point& b, const tq::ui::Pen& pen) const override;
    void DrawLineStrip(const std::vector<tq::ui::Point>& points, const tq::ui::Pen& pen) const override;
    void FillRect(const tq::ui::Rect& rect, const tq::ui::Brush& brush) const override;
    void DrawRect(const tq::ui::Rect& rect, const tq::ui::Pen& pen) const override;
    void FillPolygon(const tq::ui::Polygon& polygon, const tq::ui::Brush& brush) const override;
    void DrawPolygon(const tq::ui::Polygon& polygon, const tq::ui::Pen& pen) const override;
    void FillGradientRect(const tq::ui::Rect& rect, std::span<const glm::vec4> colors) const override;

    // The operations of one kind, in order.
    std::vector<DrawOp> OfKind(const std::string& kind) const;

    tq::ui::Color mBackground;
    mutable std::vector<DrawOp> mOps;
};

}  // namespace overlay_test
