/*
 * Turns each model instance's packed preview flags and shape constants into per-frame gizmo lists.
 * CollectShapes reads three packed structures per instance, sends the pivot straight to mPoints,
 * and passes each enabled shape either to AddShape directly (crop) or through AddFeatheredShape,
 * which may add an inner outline. AddShape then sorts the shape into the sphere or box list by its
 * type. Nothing here fills mYGrids.
 */
#include "Nimbrel/ShapesInfo.h"

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "Nimbrel/PackedStruct.h"
#include "PluginBase/Exception.h"
#include "SplatRecords.h"

void ShapesInfo::AddShape(int type, const glm::vec3& center, const glm::vec3& halfSize, const glm::mat4& transform,
                          const glm::vec4& color) {
    // Brace initialisation fills ShapeInfo's members in their declared order. center and halfSize
    // are both vec3, so they would swap without a compile error if those members were reordered.
    switch (type) {
        case 0: mSpheres.push_back({transform, color, center, halfSize}); break;
        case 1: mBoxes.push_back({transform, color, center, halfSize}); break;
        // The type comes straight from packed parameter data, so any int can reach this point; on
        // an unknown type nothing is appended before the throw.
        default: TQ_THROW(1, fmt::format("Unknown shape type {}", type));
    }
}

namespace {

const glm::vec4 kOuterColor(1.0f, 1.0f, 1.0f, 1.0f);
// The inner outline is slightly darker than the outer one and partly transparent, so the two can
// be told apart.
const glm::vec4 kInnerColor(0.9f, 0.9f, 0.9f, 0.7f);
// Feathers above this leave no inner outline.
constexpr float kMaxInnerFeather = 0.999999f;

// The outline of a feathered shape: the grey inner one where the feather leaves it some size, then
// the white outer one.
void AddFeatheredShape(ShapesInfo& shapes, int type, const glm::vec4& center, const glm::vec4& halfSize,
                       float feather, const glm::mat4& transform) {
    // Only xyz of the packed vec4 half size is used; w is dropped, and the same happens to the
    // center at each AddShape call.
    const glm::vec3 h(halfSize);
    if (feather <= kMaxInnerFeather) {
        // For example, half size (2, 1, 0.5) with feather 0.25 gives an inner size of (1.5, 0.75,
        // 0.375). A negative feather makes the inner outline larger than the outer one.
        const glm::vec3 inner = h * (1.0f - feather);
        // A feather above 1 makes every component negative, so the inner outline is skipped. A
        // mixed case such as (1, -0.5, 0.5) passes, and the negative component is clamped to 0
        // below.
        if (glm::any(glm::greaterThan(inner, glm::vec3(0.0f)))) {
            shapes.AddShape(type, glm::vec3(center), glm::max(inner, glm::vec3(0.0f)), transform, kInnerColor);
        }
    }
    // The outer outline is added in every case and comes after the inner one in its list.
    shapes.AddShape(type, glm::vec3(center), h, transform, kOuterColor);
}

}  // namespace

ShapesInfo CollectShapes(const tq::PackedParameters& packed, const std::vector<ModelInfo>& models) {
    ShapesInfo shapes;
    for (const ModelInfo& model : models) {
        for (const ModelInfo::Instance& instance : model.mInstances) {
            // The structures are named after the instance's model number; number 3, for instance,
            // reads "ModelCpp3", "ModelConstants3" and "NoiseConstants3". Instances that share a
            // number therefore share their previews and differ only by transform.
            const int32_t number = instance.mModelNumber;
            // All three structures are read for every instance, whichever preview flags are set.
            const auto previews = ReadPackedStruct<ModelCpp>(packed, fmt::format("ModelCpp{}", number));
            const auto m = ReadPackedStruct<ModelConstants1>(packed, fmt::format("ModelConstants{}", number));
            const auto n = ReadPackedStruct<NoiseConstants1>(packed, fmt::format("NoiseConstants{}", number));
            const glm::mat4& t = instance.mTransform;
            if (previews.model_showPivot != 0) {
                // A pivot has zero center and size, so only the instance transform places it.
                shapes.mPoints.push_back({t, kOuterColor, glm::vec3(0.0f), glm::vec3(0.0f)});
            }
            if (previews.model_crop_shape_preview != 0) {
                // The crop shape is never feathered and is drawn only in the outer colour.
                shapes.AddShape(m.model_crop_shape_type, glm::vec3(m.model_crop_shape_center),
                                glm::vec3(m.crop_shape_halfSize), t, kOuterColor);
            }
            if (previews.model_effects_splatColor_shape_preview != 0) {
                AddFeatheredShape(shapes, m.model_effects_splatColor_shape_type,
                                  m.model_effects_splatColor_shape_center, m.splatColor_shape_halfSize,
                                  m.model_effects_splatColor_shape_feather, t);
            }
            if (previews.model_effects_splatOpacity_shape_preview != 0) {
                AddFeatheredShape(shapes, m.model_effects_splatOpacity_shape_type,
                                  m.model_effects_splatOpacity_shape_center, m.splatOpacity_shape_halfSize,
                                  m.model_effects_splatOpacity_shape_feather, t);
            }
            if (previews.model_effects_splatScale_shape_preview != 0) {
                AddFeatheredShape(shapes, m.model_effects_splatScale_shape_type,
                                  m.model_effects_splatScale_shape_center, m.splatScale_shape_halfSize,
                                  m.model_effects_splatScale_shape_feather, t);
            }
            // Displacement and noise shapes come from the noise structure, not from
            // ModelConstants.
            if (previews.model_effects_splatDisplacement_shape_preview != 0) {
                AddFeatheredShape(shapes, n.displacement_shape_type, n.displacement_shape_center,
                                  n.displacement_shape_halfSize, n.displacement_shape_feather, t);
            }
            if (previews.model_effects_noise_shape_preview != 0) {
                AddFeatheredShape(shapes, n.noise_shape_type, n.noise_shape_center, n.noise_shape_halfSize,
                                  n.noise_shape_feather, t);
            }
        }
    }
    return shapes;
}
