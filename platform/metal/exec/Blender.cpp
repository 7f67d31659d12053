#include "exec/Blender.h"

#include <algorithm>

namespace mtl::exec {
namespace {

glm::vec4 Factor(BlendFactor factor, const glm::vec4& source, const glm::vec4& destination) {
    switch (factor) {
        case BlendFactor::Zero: return glm::vec4(0.0f);
        case BlendFactor::One: return glm::vec4(1.0f);
        case BlendFactor::SourceColor: return source;
        case BlendFactor::OneMinusSourceColor: return glm::vec4(1.0f) - source;
        case BlendFactor::SourceAlpha: return glm::vec4(source.a);
        case BlendFactor::OneMinusSourceAlpha: return glm::vec4(1.0f - source.a);
        case BlendFactor::DestinationColor: return destination;
        case BlendFactor::OneMinusDestinationColor: return glm::vec4(1.0f) - destination;
        case BlendFactor::DestinationAlpha: return glm::vec4(destination.a);
        case BlendFactor::OneMinusDestinationAlpha: return glm::vec4(1.0f - destination.a);
        default: return glm::vec4(0.0f);  // the pipeline refuses every other factor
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

glm::vec4 Blend(const BlendState& blend, const glm::vec4& source, const glm::vec4& destination) {
    const glm::vec4 sourceRGB = Factor(blend.sourceRGB, source, destination);
    const glm::vec4 destinationRGB = Factor(blend.destinationRGB, source, destination);
    const float sourceA = Factor(blend.sourceAlpha, source, destination).a;
    const float destinationA = Factor(blend.destinationAlpha, source, destination).a;
    glm::vec4 result;
    for (int c = 0; c < 3; ++c) {
        result[c] = Combine(blend.operationRGB, source[c], sourceRGB[c], destination[c], destinationRGB[c]);
    }
    result.a = Combine(blend.operationAlpha, source.a, sourceA, destination.a, destinationA);
    return result;
}

}  // namespace

void BlendSpan(const BlendState& blend, const ColorTarget& target, const FragmentSpan& span) {
    const TexelCodec& codec = *target.codec;
    std::byte* row = target.data + size_t(span.y) * target.rowPitch + size_t(span.x) * codec.bytesPerTexel;
    glm::vec4 result[kMaxSpanPixels];
    if (blend.enabled) {
        codec.readFloat(row, result, span.count);
    }
    // Runs of kept pixels are stored together; discarded pixels keep their stored value.
    uint32_t i = 0;
    while (i < span.count) {
        if (span.discarded[i]) {
            ++i;
            continue;
        }
        const uint32_t first = i;
        for (; i < span.count && !span.discarded[i]; ++i) {
            result[i] = blend.enabled ? Blend(blend, span.colours[i], result[i]) : span.colours[i];
        }
        codec.writeFloat(result + first, row + size_t(first) * codec.bytesPerTexel, i - first);
    }
}

}  // namespace mtl::exec
