// The GPU records that hold packed structures whole lay their members out as the packs do:
// any drift between Shaders/SplatRecords.h and the parameter tables fails the build here.

#include <cstddef>

#include "Parameter/PackLayout.h"
#include "SplatRecords.h"

// Fails the build unless the member's byte offset in the GPU record equals the constant of the
// same name in the pack family. The record and family names are passed separately because they can
// differ, as ModelConstants1 does from ModelConstants. If a member is missing on either side,
// compilation fails rather than the assert.
#define SAME_MEMBER(Record, Family, member) \
    static_assert(offsetof(Record, member) == PackLayout::Family::member, #Record "::" #member " moved")

// The size check catches members added, removed or padded at the end of the record, which
// per-member offset checks alone would miss.
static_assert(sizeof(CommonCpp) == PackLayout::CommonCpp::kSize);
// Each member is checked independently, so the order of these lines does not matter, and a member
// left off this list has no check at all.
SAME_MEMBER(CommonCpp, CommonCpp, renderSettings_clipPlaneNear);
SAME_MEMBER(CommonCpp, CommonCpp, renderSettings_clipPlaneFar);
SAME_MEMBER(CommonCpp, CommonCpp, _drawZDepthEnabled);
SAME_MEMBER(CommonCpp, CommonCpp, _zDepthNear);
SAME_MEMBER(CommonCpp, CommonCpp, _zDepthFar);
SAME_MEMBER(CommonCpp, CommonCpp, debug_startSplatIndex);
SAME_MEMBER(CommonCpp, CommonCpp, debug_splatsCount);

// The record type here is ModelConstants1 while the layout constants come from the ModelConstants
// family; the sizes and every listed offset must agree.
static_assert(sizeof(ModelConstants1) == PackLayout::ModelConstants::kSize);
SAME_MEMBER(ModelConstants1, ModelConstants, crop_shape_halfSize);
SAME_MEMBER(ModelConstants1, ModelConstants, splatColor_shape_halfSize);
SAME_MEMBER(ModelConstants1, ModelConstants, splatOpacity_shape_halfSize);
SAME_MEMBER(ModelConstants1, ModelConstants, splatScale_shape_halfSize);
SAME_MEMBER(ModelConstants1, ModelConstants, model_showModel);
SAME_MEMBER(ModelConstants1, ModelConstants, model_crop_shape_enabled);
SAME_MEMBER(ModelConstants1, ModelConstants, model_crop_shape_invert);
SAME_MEMBER(ModelConstants1, ModelConstants, model_crop_shape_type);
SAME_MEMBER(ModelConstants1, ModelConstants, model_crop_shape_center);
SAME_MEMBER(ModelConstants1, ModelConstants, model_crop_yPlane_enabled);
SAME_MEMBER(ModelConstants1, ModelConstants, model_crop_yPlane_altitude);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_colorGrading_brightness);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_colorGrading_contrast);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_colorGrading_temperature);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_colorGrading_hue);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_colorGrading_saturation);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_colorGrading_vibrance);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatColor_enabled);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatColor_blending);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatColor_shape_type);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatColor_shape_center);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatColor_shape_feather);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatOpacity_enabled);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatOpacity_minValue);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatOpacity_maxValue);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatOpacity_shape_type);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatOpacity_shape_center);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatOpacity_shape_feather);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatScale_enabled);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatScale_maxValue);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatScale_shape_type);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatScale_shape_center);
SAME_MEMBER(ModelConstants1, ModelConstants, model_effects_splatScale_shape_feather);

// The noise record's size and offsets are checked against the NoiseConstants family in the same
// way; a change on either side that moves a member must be matched on the other before the build
// passes.
static_assert(sizeof(NoiseConstants1) == PackLayout::NoiseConstants::kSize);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_seed);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_amplitude);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_scale);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_shape_halfSize);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_scale);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_shape_halfSize);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_enabled);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_offset);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_rotation);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_shape_type);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_shape_center);
SAME_MEMBER(NoiseConstants1, NoiseConstants, displacement_shape_feather);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_enabled);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_settings_offset);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_settings_evolution);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_shape_type);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_shape_center);
SAME_MEMBER(NoiseConstants1, NoiseConstants, noise_shape_feather);
