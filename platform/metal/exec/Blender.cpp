#include "exec/Blender.h"

#include <algorithm>

namespace mtl::exec {
namespace {

// Every supported factor is one + source·S + sourceAlpha·Sa + destination·D + destinationAlpha·Da
// for channel values S and D (alpha itself for the alpha factor), so a pixel's factors cost a few
// multiply-adds and no branches.
struct LinearFactor {
    float one = 0.0f;
    float source = 0.0f;
    float sourceAlpha = 0.0f;
    float destination = 0.0f;
    float destinationAlpha = 0.0f;

    float At(float s, float sa, float d, float da) const {
        return one + source * s + sourceAlpha * sa + destination * d + destinationAlpha * da;
    }
};

LinearFactor Linear(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::One: return {1, 0, 0, 0, 0};
        case BlendFactor::SourceColor: return {0, 1, 0, 0, 0};
        case BlendFactor::OneMinusSourceColor: return {1, -1, 0, 0, 0};
        case BlendFactor::SourceAlpha: return {0, 0, 1, 0, 0};
        case BlendFactor::OneMinusSourceAlpha: return {1, 0, -1, 0, 0};
        case BlendFactor::DestinationColor: return {0, 0, 0, 1, 0};
        case BlendFactor::OneMinusDestinationColor: return {1, 0, 0, -1, 0};
        case BlendFactor::DestinationAlpha: return {0, 0, 0, 0, 1};
        case BlendFactor::OneMinusDestinationAlpha: return {1, 0, 0, 0, -1};
        default: return {};  // Zero; the pipeline refuses every other factor
    }
}

float Combine(BlendOperation operation, float source, float sourceFactor, float destination, float destinationFactor) {
    switch (operation) {
        case BlendOperation::Add: return source * sourceFactor + destination * destinationFactor;
        case BlendOperation::Subtract: return source * sourceFactor - destination * destinationFactor;
        case BlendOperation::ReverseSubtract: return destination * destinationFactor - source * sourceFactor;
        case BlendOperation::Min: return std::min(source, destination);
        case BlendOperation::Max: return std::max(source, destination);
    }
    return source;
}

struct Blender {
    explicit Blender(const BlendState& blend)
        : sourceRGB(Linear(blend.sourceRGB)),
          destinationRGB(Linear(blend.destinationRGB)),
          sourceAlpha(Linear(blend.sourceAlpha)),
          destinationAlpha(Linear(blend.destinationAlpha)),
          operationRGB(blend.operationRGB),
          operationAlpha(blend.operationAlpha) {}

    glm::vec4 operator()(const glm::vec4& s, const glm::vec4& d) const {
        glm::vec4 result;
        for (int c = 0; c < 3; ++c) {
            result[c] = Combine(operationRGB, s[c], sourceRGB.At(s[c], s.a, d[c], d.a), d[c],
                                destinationRGB.At(s[c], s.a, d[c], d.a));
        }
        result.a = Combine(operationAlpha, s.a, sourceAlpha.At(s.a, s.a, d.a, d.a), d.a,
                           destinationAlpha.At(s.a, s.a, d.a, d.a));
        return result;
    }

    LinearFactor sourceRGB, destinationRGB, sourceAlpha, destinationAlpha;
    BlendOperation operationRGB, operationAlpha;
};

}  // namespace

void BlendSpan(const BlendState& blend, const ColorTarget& target, const FragmentSpan& span) {
    const TexelCodec& codec = *target.codec;
    std::byte* row = target.data + size_t(span.y) * target.rowPitch + size_t(span.x) * codec.bytesPerTexel;
    const Blender blender(blend);
    glm::vec4 blended[kMaxSpanPixels];
    if (blend.enabled) {
        codec.readFloat(row, blended, span.count);
    }
    // Runs of kept pixels are stored together; discarded pixels keep their stored value.
    uint32_t i = 0;
    while (i < span.count) {
        if (span.discarded[i]) {
            ++i;
            continue;
        }
        const uint32_t first = i;
        while (i < span.count && !span.discarded[i]) ++i;
        const glm::vec4* result = span.colours.data() + first;
        if (blend.enabled) {
            for (uint32_t k = first; k < i; ++k) blended[k] = blender(span.colours[k], blended[k]);
            result = blended + first;
        }
        codec.writeFloat(result, row + size_t(first) * codec.bytesPerTexel, i - first);
    }
}

}  // namespace mtl::exec
