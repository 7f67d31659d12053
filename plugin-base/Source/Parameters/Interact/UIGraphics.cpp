/*
 * Maps standard colour names to RGBA values and builds polygons point by point.
 */
#include "PluginBase/Parameters/Interact/UIGraphics.h"

namespace tq::ui {

Color ResolveStandardColor(StandardColor color, const Color& background) {
    switch (color) {
    case StandardColor::Background: return background;
    case StandardColor::Grey50: return {0.5f, 0.5f, 0.5f, 1.0f};
    case StandardColor::Grey90: return {0.9f, 0.9f, 0.9f, 1.0f};
    case StandardColor::Grey80: return {0.8f, 0.8f, 0.8f, 1.0f};
    case StandardColor::Grey40: return {0.4f, 0.4f, 0.4f, 1.0f};
    case StandardColor::Grey70: return {0.7f, 0.7f, 0.7f, 1.0f};
    }
    // A value outside the listed colours gives transparent black.
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

void PolygonGeneral::AddPoint(const glm::vec2& point) { mPoints.push_back(point); }

void PolygonGeneral::Close() {
    if (!mPoints.empty()) {
        // Closing repeats the first point at the end, and an empty polygon stays empty.
        mPoints.push_back(mPoints.front());
    }
}

}  // namespace tq::ui
