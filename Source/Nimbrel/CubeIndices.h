#pragma once

#include <array>
#include <cstdint>

// The 12 triangles of a cube whose corner i has x, y and z from bits 0, 1 and 2 of i, each wound
// clockwise seen from outside in a right-handed frame; the first two form the quad of one splat.
inline constexpr std::array<uint16_t, 36> kCubeIndices{0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7, 0, 2, 4, 4, 2, 6,
                                                       1, 5, 3, 5, 7, 3, 0, 4, 1, 4, 5, 1, 2, 3, 6, 3, 7, 6};
