/*
 * Turns a model slot's packed placement members into matrices that take the model's file
 * coordinates into the scene and back, plus the rotation and scale data an export needs. Read
 * copies the members out of the packed bytes. MakeInstanceMatrices and MakeExportTransforms then
 * combine them with the plug-in's global scale, the host's rotation order and, for export, the
 * scene size. Zero or tiny scales pass through SafeInverse so the inverses stay finite.
 */
#include "Nimbrel/ModelPlacement.h"

#include <algorithm>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Parameter/PackLayout.h"
#include "PluginBase/Misc/RotationMatrices.h"
#include "SphericalHarmonicsRotation.h"

namespace {

// memcpy is used because the packed bytes need not be aligned for T. The callers here check the
// structure's size first, so offset + sizeof(T) stays inside it.
template <typename T>
T ReadMember(const tq::PackedParameters::PackedStruct& packed, size_t offset) {
    T value;
    std::memcpy(&value, packed.mData + offset, sizeof(T));
    return value;
}

// 1/v with |v| at least 1e-6 and 0 counted as positive, so no factor becomes infinite.
double SafeInverse(double v) { return 1.0 / (v >= 0.0 ? std::max(v, 1e-6) : std::min(v, -1e-6)); }

// Works per component: (2, 0, -1e-9) gives (0.5, 1e6, -1e6).
glm::vec3 SafeInverse(const glm::vec3& v) {
    return glm::vec3(SafeInverse(v.x), SafeInverse(v.y), SafeInverse(v.z));
}

glm::mat4 Scale(const glm::vec3& factors) { return glm::scale(glm::mat4(1.0f), factors); }
glm::mat4 Translate(const glm::vec3& offset) { return glm::translate(glm::mat4(1.0f), offset); }

}  // namespace

ModelPlacement ModelPlacement::Read(const tq::PackedParameters::PackedStruct& modelCpp) {
    namespace Layout = PackLayout::ModelCpp;
    tq::PackedParameters::CheckStructSize(Layout::kSize, modelCpp.mSize);
    ModelPlacement placement;
    placement.mAnchor = ReadMember<glm::vec3>(modelCpp, Layout::align_anchorPoint);
    placement.mAlignScale = ReadMember<float>(modelCpp, Layout::align_scale);
    placement.mAlignRotation = ReadMember<glm::vec3>(modelCpp, Layout::align_rotation);
    placement.mPosition = ReadMember<glm::vec3>(modelCpp, Layout::transform_position);
    placement.mScale = ReadMember<float>(modelCpp, Layout::transform_scale);
    // Only exactly 1 counts as uniform; any other value uses the per-axis scales.
    const bool uniform = ReadMember<int32_t>(modelCpp, Layout::transform_uniformScale) == 1;
    const glm::vec3 axisScales(ReadMember<float>(modelCpp, Layout::transform_xScale),
                               ReadMember<float>(modelCpp, Layout::transform_yScale),
                               ReadMember<float>(modelCpp, Layout::transform_zScale));
    // For example, scale 2 with axis scales (1, 0.5, 3) gives (2, 1, 6) when not uniform and (2,
    // 2, 2) when uniform.
    placement.mAxisScales = uniform ? glm::vec3(placement.mScale) : placement.mScale * axisScales;
    placement.mRotation = ReadMember<glm::vec3>(modelCpp, Layout::transform_rotation);
    return placement;
}

bool IsModelShown(const tq::PackedParameters::PackedStruct& modelConstants) {
    tq::PackedParameters::CheckStructSize(PackLayout::ModelConstants::kSize, modelConstants.mSize);
    return ReadMember<int32_t>(modelConstants, PackLayout::ModelConstants::model_showModel) != 0;
}

// The alignment turns about Z first, then Y, then X on every host: the generic host's order.
InstanceMatrices MakeInstanceMatrices(const ModelPlacement& placement, double globalScale, tq::HostKind hostKind) {
    const float s = static_cast<float>(globalScale);
    const float inverseS = static_cast<float>(SafeInverse(globalScale));
    const float a = placement.mAlignScale;
    const float inverseA = static_cast<float>(SafeInverse(a));

    InstanceMatrices matrices;
    // Applied right to left to a file point: multiply by the global scale, move the anchor to the
    // origin, scale by the alignment scale, then turn. With s = 1, a = 2 and anchor (1, 0, 0), the
    // anchor lands at the origin and (2, 0, 0) at (2, 0, 0).
    matrices.mAlign = tq::GetRotationMat(tq::HostKind::Generic, placement.mAlignRotation) * Scale(glm::vec3(a)) *
                      Translate(-placement.mAnchor) * Scale(glm::vec3(s));
    matrices.mTransform = Translate(placement.mPosition) * tq::GetRotationMat(hostKind, placement.mRotation) *
                          Scale(placement.mAxisScales);
    // Each factor of mAlign is inverted and the factors run in reverse order, so inverseAlign *
    // mAlign is the identity whenever no scale was clamped.
    const glm::mat4 inverseAlign = Scale(glm::vec3(inverseS)) * Translate(placement.mAnchor) *
                                   Scale(glm::vec3(inverseA)) *
                                   tq::GetInvRotationMat(tq::HostKind::Generic, placement.mAlignRotation);
    const glm::mat4 inverseTransform = Scale(SafeInverse(placement.mAxisScales)) *
                                       tq::GetInvRotationMat(hostKind, placement.mRotation) *
                                       Translate(-placement.mPosition);
    // This is the inverse of mTransform * mAlign, the full object-to-world product.
    matrices.mWorldToObject = inverseAlign * inverseTransform;
    return matrices;
}

ExportTransforms MakeExportTransforms(const ModelPlacement& placement, double globalScale,
                                      std::pair<int32_t, int32_t> sceneSize, tq::HostKind hostKind) {
    ExportTransforms transforms;
    const float halfWidth = static_cast<float>(sceneSize.first) * 0.5f;
    const float halfHeight = static_cast<float>(sceneSize.second) * 0.5f;
    // Moves the frame's centre to the origin, then divides by the global scale. In a 1920 × 1080
    // scene with global scale 2, (1060, 540, 0) becomes (50, 0, 0).
    transforms.mUnscale = Scale(glm::vec3(static_cast<float>(SafeInverse(globalScale)))) *
                          Translate(glm::vec3(-halfWidth, -halfHeight, 0.0f));

    // The transform's turn in the host's own order, so splats turn with their positions.
    const glm::quat q = tq::GetRotationQuat(hostKind, placement.mRotation) *
                        tq::GetRotationQuat(tq::HostKind::Generic, placement.mAlignRotation);
    // q turns by the alignment first and the transform second, the same order in which mAlign and
    // mTransform apply.
    transforms.mRotation = glm::vec4(q.x, q.y, q.z, q.w);
    // Covers only the alignment and overall scales; the per-axis factors and the global scale are
    // not part of it.
    transforms.mSplatScale = placement.mAlignScale * placement.mScale;

    // All three bands come from one degree-3 rotation built on the inverse of q, not on q itself.
    const sh::Rotation bands(3, glm::inverse(q));
    transforms.mWignerD1 = bands.band_rotation(1).mData;
    transforms.mWignerD2 = bands.band_rotation(2).mData;
    transforms.mWignerD3 = bands.band_rotation(3).mData;
    return transforms;
}
