#pragma once

// Output merging of one shaded span: reads the stored destination, blends in float with the
// pipeline's factors and operations (colour and alpha apart) and stores the result in the
// target's format, so the next primitive blends over exactly what a GPU would have stored. Each
// factor reads only the value it names: One is 1 and Zero is 0 whatever the colours hold.
//
// The blend code is chosen once per draw from the blend state: the states the system draws with
// (behind, premultiplied over, straight over, additive) run loops whose factors and operations
// are constants of the code; any other state runs one loop that selects them per pixel, with the
// same arithmetic.
//
// Shortcut: the "behind" state (source factor one minus destination alpha, destination factor
// one, operation add, on colour and alpha) cannot change a pixel whose stored alpha is exactly 1
// for a finite source. Such a pixel is left as it is: its bytes stay, and the rasteriser does not
// shade a span whose pixels are all such. Where a GPU would store NaN for a non-finite fragment
// output over it (0 × ∞), or +0 for a −0 channel, the stand-in keeps the stored value.

#include <array>
#include <cstdint>

#include <glm/vec4.hpp>

#include "exec/DrawState.h"
#include "mtl/RenderProgram.h"

namespace mtl::exec {

// Blends source[i] over destination[i] (decoded texels) in place, for i below count.
using BlendRun = void (*)(const BlendState& state, const glm::vec4* source, glm::vec4* destination, uint32_t count);

struct Blender {
    BlendState state;
    BlendRun run = nullptr;    // null when blending is off: colours are stored as they are
    bool keepsOpaque = false;  // the behind state: pixels of alpha exactly 1 are left as they are
};

Blender ChooseBlender(const BlendState& state);

// Bits first .. first + count - 1.
inline uint64_t BitRange(uint32_t first, uint32_t count) {
    return (count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1) << first;
}

// The pixels a program kept: bit i set for each i below count whose discard flag is zero.
uint64_t KeptPixels(const std::array<bool, kMaxSpanPixels>& discarded, uint32_t count);
uint64_t KeptPixels(const std::array<uint32_t, kMaxSpanPixels>& discarded, uint32_t count);

// Pixels x .. x + count - 1 of row y with their shaded colours (count <= kMaxSpanPixels); bit i of
// `kept` is set for each pixel i not discarded. `opaque`, for a blender that keeps opaque pixels:
// a mask where bit `shift` + i stands for pixel x + i, to which the pixels found holding alpha
// exactly 1 when the row is read are added; those are left alone.
void BlendSpan(const Blender& blender, const ColorTarget& target, int32_t x, int32_t y, uint32_t count,
               const glm::vec4* colours, uint64_t kept, uint64_t* opaque, uint32_t shift);

}  // namespace mtl::exec
