/*
 * Evaluates the view-dependent part of a splat colour. SHBasis gives the 16 real basis values at a
 * unit direction, and EvaluateSH weights coefficients c1..c15 by them, leaving out the constant
 * band-0 term.
 */
#include "SplatReference/SHEvaluator.h"

namespace splatref {

std::array<float, 16> SHBasis(const glm::vec3& d) {
    const float x = d.x, y = d.y, z = d.z;
    const float xx = x * x, yy = y * y, zz = z * z;
    return {0.28209479f,
            -0.48860249f * y,
            0.48860249f * z,
            -0.48860249f * x,
            1.0925484f * x * y,
            -1.0925484f * y * z,
            0.31539160f * (2 * zz - xx - yy),
            -1.0925484f * x * z,
            0.54627419f * (xx - yy),
            -0.59004360f * y * (3 * xx - yy),
            2.8906114f * x * y * z,
            -0.45704579f * y * (4 * zz - xx - yy),
            0.37317631f * z * (2 * zz - 3 * xx - 3 * yy),
            -0.45704579f * x * (4 * zz - xx - yy),
            1.4453057f * z * (xx - yy),
            -0.59004360f * x * (xx - 3 * yy)};
}

glm::vec3 EvaluateSH(const std::array<glm::vec3, 15>& coefficients, int order,
                     const glm::vec3& direction) {
    const auto basis = SHBasis(direction);
    // Order 1 uses 3 coefficients, order 2 uses 8, and order 3 or more uses all 15. Order 0 or
    // below uses none, so the sum stays zero.
    const int count = order <= 0 ? 0 : (order >= 3 ? 15 : (order + 1) * (order + 1) - 1);
    glm::vec3 sum(0.0f);
    for (int k = 0; k < count; ++k) {
        // Coefficient k pairs with basis k + 1 because c1 is stored at index 0.
        sum += basis[static_cast<size_t>(k) + 1] * coefficients[static_cast<size_t>(k)];
    }
    return sum;
}

}  // namespace splatref
