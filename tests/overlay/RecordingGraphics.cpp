/*
 * Implements the recording Graphics. Its factories return plain brush, pen and general polygon
 * objects, and each draw or fill call appends one DrawOp to the mutable mOps instead of drawing,
 * which lets the const interface record. Pens contribute their colour and width, fills record
 * width 0, and gradients copy their colours. OfKind copies the ops of one kind, in call order, for
 * assertions.
 */
#include "RecordingGraphics.h"

namespace overlay_test {
namespace {

std::vector<glm::vec2> PointsOf(const tq::ui::Polygon& polygon) {
    // The reference dynamic_cast throws std::bad_cast for any polygon that is not a
    // PolygonGeneral. MakePolygon makes that type.
    return dynamic_cast<const tq::ui::PolygonGeneral&>(polygon).mPoints;
}

}  // namespace

tq::ui::Color RecordingGraphics::GetStandardColor(tq::ui::StandardColor color) const {
    // Standard colours are resolved against mBackground, so a recorder built with another
    // background resolves them differently.
    return tq::ui::ResolveStandardColor(color, mBackground);
}

tq::UniquePtr<tq::ui::Brush> RecordingGraphics::MakeBrush(const tq::ui::Color& color) const {
    return tq::MakeUnique<tq::ui::Brush>(color);
}

tq::UniquePtr<tq::ui::Pen> RecordingGraphics::MakePen(const tq::ui::Color& color, float width) const {
    return tq::MakeUnique<tq::ui::Pen>(color, width);
}

tq::UniquePtr<tq::ui::Polygon> RecordingGraphics::MakePolygon() const {
    return tq::MakeUnique<tq::ui::PolygonGeneral>();
}

void RecordingGraphics::DrawLine(const tq::ui::Point& a, const tq::ui::Point& b, const tq::ui::Pen& pen) const {
    mOps.push_back({"DrawLine", {{a.x, a.y}, {b.x, b.y}}, pen.mColor, pen.mWidth, {}, {}});
}

void RecordingGraphics::DrawLineStrip(const std::vector<tq::ui::Point>& points, const tq::ui::Pen& pen) const {
    DrawOp op{"DrawLineStrip", {}, pen.mColor, pen.mWidth, {}, {}};
    for (const tq::ui::Point& point : points) {
        op.mPoints.emplace_back(point.x, point.y);
    }
    mOps.push_back(std::move(op));
}

void RecordingGraphics::FillRect(const tq::ui::Rect& rect, const tq::ui::Brush& brush) const {
    mOps.push_back({"FillRect", {}, brush.mColor, 0.0f, rect, {}});
}

void RecordingGraphics::DrawRect(const tq::ui::Rect& rect, const tq::ui::Pen& pen) const {
    mOps.push_back({"DrawRect", {}, pen.mColor, pen.mWidth, rect, {}});
}

void RecordingGraphics::FillPolygon(const tq::ui::Polygon& polygon, const tq::ui::Brush& brush) const {
    mOps.push_back({"FillPolygon", PointsOf(polygon), brush.mColor, 0.0f, {}, {}});
}

void RecordingGraphics::DrawPolygon(const tq::ui::Polygon& polygon, const tq::ui::Pen& pen) const {
    mOps.push_back({"DrawPolygon", PointsOf(polygon), pen.mColor, pen.mWidth, {}, {}});
}

void RecordingGraphics::FillGradientRect(const tq::ui::Rect& rect, std::span<const glm::vec4> colors) const {
    // The span is copied into the op, so the caller's colours need not outlive the call.
    mOps.push_back({"FillGradientRect", {}, {}, 0.0f, rect, {colors.begin(), colors.end()}});
}

std::vector<DrawOp> RecordingGraphics::OfKind(const std::string& kind) const {
    std::vector<DrawOp> ops;
    for (const DrawOp& op : mOps) {
        if (op.mKind == kind) {
            ops.push_back(op);
        }
    }
    return ops;
}

}  // namespace overlay_test
