#pragma once

#include <array>

#include <glm/vec3.hpp>

// The real spherical-harmonics basis in which splat colours are evaluated for a view direction.
namespace splatref {

// Basis functions of the global indices 0..15 (band l at l² .. l² + 2l) at a unit direction.
std::array<float, 16> SHBasis(const glm::vec3& direction);

// The view-dependent colour of coefficients c1..c15 up to the order (0 gives zero).
glm::vec3 EvaluateSH(const std::array<glm::vec3, 15>& coefficients, int order,
                     const glm::vec3& direction);

}  // namespace splatref
