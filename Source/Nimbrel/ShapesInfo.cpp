#include "Nimbrel/ShapesInfo.h"

#include <fmt/format.h>

#include "PluginBase/Exception.h"

void ShapesInfo::AddShape(int type, const glm::vec3& center, const glm::vec3& halfSize, const glm::mat4& transform,
                          const glm::vec4& color) {
    switch (type) {
        case 0: mSpheres.push_back({transform, color, center, halfSize}); break;
        case 1: mBoxes.push_back({transform, color, center, halfSize}); break;
        default: TQ_THROW(1, fmt::format("Unknown shape type {}", type));
    }
}
