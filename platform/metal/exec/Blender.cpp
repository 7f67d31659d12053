/*
 * Blends or writes spans of shaded colours into a colour target. ChooseBlender maps a BlendState
 * to a run function: a compile-time specialisation for five common modes, a generic one otherwise.
 * It also marks Behind, which leaves opaque destinations unchanged. KeptPixels turns discard flags
 * into a bit mask. BlendSpan reads the destination row through the target's codec, blends the runs
 * of kept pixels and writes them back.
 */
#include "exec/Blender.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mtl::exec {
namespace {

// The factor for channel values s and d (alpha itself for the alpha factor); sa and da the alphas.
inline float Factor(BlendFactor factor, float s, float sa, float d, float da) {
    switch (factor) {
        case BlendFactor::One: return 1.0f;
        case BlendFactor::SourceColor: return s;
        case BlendFactor::OneMinusSourceColor: return 1.0f - s;
        case BlendFactor::SourceAlpha: return sa;
        case BlendFactor::OneMinusSourceAlpha: return 1.0f - sa;
        case BlendFactor::DestinationColor: return d;
        case BlendFactor::OneMinusDestinationColor: return 1.0f - d;
        case BlendFactor::DestinationAlpha: return da;
        case BlendFactor::OneMinusDestinationAlpha: return 1.0f - da;
        default: return 0.0f;  // Zero; the pipeline refuses every other factor
    }
}

inline float Combine(BlendOperation operation, float source, float sourceFactor, float destination,
                     float destinationFactor) {
    switch (operation) {
        case BlendOperation::Add: return source * sourceFactor + destination * destinationFactor;
        case BlendOperation::Subtract: return source * sourceFactor - destination * destinationFactor;
        case BlendOperation::ReverseSubtract: return destination * destinationFactor - source * sourceFactor;
        // Min and Max ignore both factors.
        case BlendOperation::Min: return std::min(source, destination);
        case BlendOperation::Max: return std::max(source, destination);
    }
    // Reached only for a value outside the enumeration.
    return source;
}

// `Modes` holds the six factors and operations: a BlendState read per pixel, or a FixedModes whose
// constants fold the switches above away.
template <typename Modes>
inline void BlendPixels(const Modes& m, const glm::vec4* source, glm::vec4* destination, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Both pixels are read before the result is stored, so the destination array is blended in
        // place.
        const glm::vec4 s = source[i];
        const glm::vec4 d = destination[i];
        glm::vec4 result;
        for (int c = 0; c < 3; ++c) {
            result[c] = Combine(m.operationRGB, s[c], Factor(m.sourceRGB, s[c], s.a, d[c], d.a), d[c],
                                Factor(m.destinationRGB, s[c], s.a, d[c], d.a));
        }
        // The alpha factors receive alphas in both channel slots, so SourceColor reads as source
        // alpha here.
        result.a = Combine(m.operationAlpha, s.a, Factor(m.sourceAlpha, s.a, s.a, d.a, d.a), d.a,
                           Factor(m.destinationAlpha, s.a, s.a, d.a, d.a));
        destination[i] = result;
    }
}

template <BlendFactor SourceRGB, BlendFactor DestinationRGB, BlendOperation OperationRGB, BlendFactor SourceAlpha,
          BlendFactor DestinationAlpha, BlendOperation OperationAlpha>
struct FixedModes {
    static constexpr BlendFactor sourceRGB = SourceRGB;
    static constexpr BlendFactor destinationRGB = DestinationRGB;
    static constexpr BlendOperation operationRGB = OperationRGB;
    static constexpr BlendFactor sourceAlpha = SourceAlpha;
    static constexpr BlendFactor destinationAlpha = DestinationAlpha;
    static constexpr BlendOperation operationAlpha = OperationAlpha;

    // The state argument is ignored because the modes are constants; the signature matches
    // GenericRun, so both fit one BlendRun pointer.
    static void Run(const BlendState&, const glm::vec4* source, glm::vec4* destination, uint32_t count) {
        BlendPixels(FixedModes{}, source, destination, count);
    }
    static constexpr BlendState State() {
        // Enabled plus the six modes, which ChooseBlender compares with the requested state.
        return {true, sourceRGB, destinationRGB, operationRGB, sourceAlpha, destinationAlpha, operationAlpha};
    }
};

void GenericRun(const BlendState& state, const glm::vec4* source, glm::vec4* destination, uint32_t count) {
    BlendPixels(state, source, destination, count);
}

using F = BlendFactor;
using O = BlendOperation;
using Behind = FixedModes<F::OneMinusDestinationAlpha, F::One, O::Add, F::OneMinusDestinationAlpha, F::One, O::Add>;
using PremultipliedOver = FixedModes<F::One, F::OneMinusSourceAlpha, O::Add, F::One, F::OneMinusSourceAlpha, O::Add>;
using StraightOver =
    FixedModes<F::SourceAlpha, F::OneMinusSourceAlpha, O::Add, F::SourceAlpha, F::OneMinusSourceAlpha, O::Add>;
using StraightOverPremultipliedAlpha =
    FixedModes<F::SourceAlpha, F::OneMinusSourceAlpha, O::Add, F::One, F::OneMinusSourceAlpha, O::Add>;
using Additive = FixedModes<F::One, F::One, O::Add, F::One, F::One, O::Add>;

struct FixedBlend {
    BlendState state;
    BlendRun run;
};

template <typename Modes>
constexpr FixedBlend Fixed() {
    return {Modes::State(), &Modes::Run};
}

// PremultipliedOver blends source (0.5, 0, 0, 0.5) onto destination (0, 0, 1, 1) to red 0.5·1 +
// 0·0.5 = 0.5, blue 0 + 1·0.5 = 0.5 and alpha 0.5 + 1·0.5 = 1.
constexpr FixedBlend kFixedBlends[] = {Fixed<Behind>(), Fixed<PremultipliedOver>(), Fixed<StraightOver>(),
                                       Fixed<StraightOverPremultipliedAlpha>(), Fixed<Additive>()};

bool SameModes(const BlendState& a, const BlendState& b) {
    return a.sourceRGB == b.sourceRGB && a.destinationRGB == b.destinationRGB && a.operationRGB == b.operationRGB &&
           a.sourceAlpha == b.sourceAlpha && a.destinationAlpha == b.destinationAlpha &&
           a.operationAlpha == b.operationAlpha;
}

// Bit i set for each i below count with flags[i] zero (bool or 32-bit flags).
template <typename Flag>
uint64_t ClearFlags(const std::array<Flag, kMaxSpanPixels>& flags, uint32_t count) {
    static_assert(sizeof(Flag) == 1 || sizeof(Flag) == 4);
    uint64_t mask = 0;
#if defined(__SSE2__)
    // A 16-byte block holds 16 one-byte flags or 4 four-byte flags; movemask yields one bit per
    // flag equal to zero, shifted to bit i.
    constexpr uint32_t kBlock = 16 / sizeof(Flag);
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t i = 0; i < kMaxSpanPixels; i += kBlock) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags.data() + i));
        const int bits = sizeof(Flag) == 1 ? _mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))
                                           : _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(block, zero)));
        mask |= uint64_t(uint32_t(bits)) << i;
    }
#else
    for (uint32_t i = 0; i < kMaxSpanPixels; ++i) mask |= uint64_t(flags[i] == Flag{}) << i;
#endif
    // Bits at and above count are dropped: flags {0, 1, 0, 0} with count 3 give 0b101.
    return mask & BitRange(0, count);
}

// Calls store(first, count) for each run of set bits of `mask`, from the lowest.
template <typename Store>
void ForEachRun(uint64_t mask, Store&& store) {
    while (mask != 0) {
        const uint32_t first = uint32_t(std::countr_zero(mask));
        // For the mask 0b01110010 the runs are (1, 1), then (4, 3).
        const uint32_t end = first + uint32_t(std::countr_one(mask >> first));
        store(first, end - first);
        // A run reaching bit 63 stops here, since shifting a 64-bit value by 64 is undefined.
        if (end == 64) {
            return;
        }
        mask &= ~uint64_t(0) << end;
    }
}

}  // namespace

Blender ChooseBlender(const BlendState& state) {
    Blender blender;
    blender.state = state;
    if (!state.enabled) {
        // A disabled state returns with run unset; BlendSpan writes colours directly when run is
        // null.
        return blender;
    }
    blender.run = &GenericRun;
    for (const FixedBlend& fixed : kFixedBlends) {
        // The five entries all differ in their modes, so at most one matches; a state matching
        // none keeps GenericRun.
        if (SameModes(fixed.state, state)) {
            blender.run = fixed.run;
        }
    }
    // Behind scales the source by 1 - destination alpha and keeps the destination, so a
    // destination with alpha 1 comes out unchanged.
    blender.keepsOpaque = SameModes(state, Behind::State());
    return blender;
}

uint64_t KeptPixels(const std::array<bool, kMaxSpanPixels>& discarded, uint32_t count) {
    return ClearFlags(discarded, count);
}

uint64_t KeptPixels(const std::array<uint32_t, kMaxSpanPixels>& discarded, uint32_t count) {
    return ClearFlags(discarded, count);
}

void BlendSpan(const Blender& blender, const ColorTarget& target, int32_t x, int32_t y, uint32_t count,
               const glm::vec4* colours, uint64_t kept, uint64_t* opaque, uint32_t shift) {
    const TexelCodec& codec = *target.codec;
    // The span starts at pixel (x, y): y rows of rowPitch bytes, then x texels.
    std::byte* row = target.data + size_t(y) * target.rowPitch + size_t(x) * codec.bytesPerTexel;
    if (blender.run == nullptr) {
        // Without blending the destination is not read; only runs of kept pixels are written.
        ForEachRun(kept, [&](uint32_t first, uint32_t length) {
            codec.writeFloat(colours + first, row + size_t(first) * codec.bytesPerTexel, length);
        });
        return;
    }
    glm::vec4 blended[kMaxSpanPixels];
    // All count pixels are read, discarded ones included, but only kept runs are written back.
    codec.readFloat(row, blended, count);
    if (opaque != nullptr) {
        uint64_t found = 0;
        // Only an alpha of exactly 1.0 marks a pixel opaque. Its bit goes into *opaque at shift
        // and leaves kept, so the pixel is neither blended nor written, as a keepsOpaque blend
        // would leave it.
        for (uint32_t i = 0; i < count; ++i) found |= uint64_t(blended[i].a == 1.0f) << i;
        *opaque |= found << shift;
        kept &= ~found;
    }
    ForEachRun(kept, [&](uint32_t first, uint32_t length) {
        blender.run(blender.state, colours + first, blended + first, length);
        codec.writeFloat(blended + first, row + size_t(first) * codec.bytesPerTexel, length);
    });
}

}  // namespace mtl::exec
