#pragma once

// The tests' program set: small kernels and draw programs with hand-checkable results.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include <glm/glm.hpp>
#include <mtl/KernelContext.h>
#include <mtl/ProgramMath.h>
#include <mtl/ProgramList.h>
#include <mtl/RenderProgram.h>
#include <mtl/Simd.h>

namespace test_programs {

// Adds 1 to counter[0] per thread with a device atomic.
inline void CountThreads(const mtl::KernelContext& context) {
    const auto counter = context.Buffer<uint32_t>(0);
    context.ForEachThread([&](uint32_t) { counter.AtomicAdd(0, 1u); });
}

// A threadgroup histogram of 16 bins over values[grid thread], merged into bins[] at the end.
inline void Histogram(const mtl::KernelContext& context) {
    const auto values = context.Buffer<const uint32_t>(0);
    const auto bins = context.Buffer<uint32_t>(1);
    const uint32_t threads = context.ThreadCount();
    uint32_t local[16];
    context.ForEachThread([&](uint32_t thread) {
        for (uint32_t bin = thread; bin < 16; bin += threads) local[bin] = 0;
    });
    context.ForEachThread([&](uint32_t thread) { ++local[values[context.GridPosition(thread).x] % 16]; });
    context.ForEachThread([&](uint32_t thread) {
        for (uint32_t bin = thread; bin < 16; bin += threads) bins.AtomicAdd(bin, local[bin]);
    });
}

// Per thread: the sum and the exclusive prefix sum of its SIMD group's values.
inline void SimdSums(const mtl::KernelContext& context) {
    const auto values = context.Buffer<const uint32_t>(0);
    const auto sums = context.Buffer<uint32_t>(1);
    const auto prefixes = context.Buffer<uint32_t>(2);
    uint32_t in[1024], sum[1024], prefix[1024];
    const uint32_t count = context.ThreadCount();
    context.ForEachThread([&](uint32_t thread) { in[thread] = values[context.GridPosition(thread).x]; });
    mtl::SimdSum<uint32_t>({in, count}, {sum, count}, context.SimdWidth());
    mtl::SimdPrefixExclusiveSum<uint32_t>({in, count}, {prefix, count}, context.SimdWidth());
    context.ForEachThread([&](uint32_t thread) {
        sums[context.GridPosition(thread).x] = sum[thread];
        prefixes[context.GridPosition(thread).x] = prefix[thread];
    });
}

// out[i] = i for every grid thread i; the buffer may be too short.
inline void WriteIndex(const mtl::KernelContext& context) {
    const auto out = context.Buffer<uint32_t>(0);
    context.ForEachThread([&](uint32_t thread) {
        const uint32_t i = context.GridPosition(thread).x;
        out[i] = i;
    });
}

// out[i] = in[i] × scale + 1, for i below the element count.
inline void Scale(const mtl::KernelContext& context) {
    const auto in = context.Buffer<const float>(0);
    const auto out = context.Buffer<float>(1);
    const uint32_t count = context.Constants<uint32_t>(2);
    context.ForEachThread([&](uint32_t thread) {
        const uint32_t i = context.GridPosition(thread).x;
        if (i < count) out[i] = in[i] * 2.0f + 1.0f;
    });
}

// out[k − 1] = the first word of buffer argument k, for k = 1, 2, 3: shows where each is bound.
inline void CopyFirstWords(const mtl::KernelContext& context) {
    const auto out = context.Buffer<uint32_t>(0);
    for (uint32_t k = 1; k <= 3; ++k) out[k - 1] = context.Buffer<const uint32_t>(k)[0];
}

// A full-target triangle whose red is the first float of vertex buffer argument 0 and whose
// green is the first float of fragment buffer argument 0.
inline void ProbeVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const float x = (context.vertexId & 1) ? 3.0f : -1.0f;
    const float y = (context.vertexId & 2) ? -3.0f : 1.0f;
    out.position = glm::vec4(x, y, 0.0f, 1.0f);
    out.varyings[0] = context.Buffer<const float>(0)[0];
}
inline void ProbeFragment(const mtl::FragmentContext& context, mtl::FragmentSpan& span) {
    const float green = context.Buffer<const float>(0)[0];
    for (uint32_t i = 0; i < span.count; ++i) {
        span.colours[i] = glm::vec4(span.varyings[i * span.varyingCount], green, 0.0f, 1.0f);
        span.discarded[i] = false;
    }
}

// Clip positions from buffer 0 by vertex id; varyings 0-3 from buffer 1 when bound as colours.
inline void PositionsVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    out.position = context.Buffer<const glm::vec4>(0)[context.vertexId];
    out.SetVarying(0, context.Buffer<const glm::vec4>(1)[context.vertexId]);
}

// Positions by vertex id, moved by a per-instance offset from buffer 2.
inline void InstancedPositionsVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    out.position = context.Buffer<const glm::vec4>(0)[context.vertexId] +
                   context.Buffer<const glm::vec4>(2)[context.instanceId];
    out.SetVarying(0, context.Buffer<const glm::vec4>(1)[context.vertexId]);
}

// Instanced quads: buffer 0 holds per instance a clip-space rectangle (x0, y0, x1, y1) and a
// colour; corners by vertex id (0..3 as bits), 0, 1, 2, 1, 3, 2 from the index buffer.
struct Quad {
    glm::vec4 rect;
    glm::vec4 colour;
};
inline void QuadVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const Quad quad = context.Buffer<const Quad>(0)[context.instanceId];
    const float x = (context.vertexId & 1) ? quad.rect.z : quad.rect.x;
    const float y = (context.vertexId & 2) ? quad.rect.w : quad.rect.y;
    out.position = glm::vec4(x, y, 0.5f, 1.0f);
    out.SetVarying(0, quad.colour);
}

// Stage-in: attribute 0 is the position, attribute 1 the colour.
inline void StageInVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    out.position = context.Attribute(0);
    out.SetVarying(0, context.Attribute(1));
}

inline bool VaryingColour(const mtl::FragmentContext&, const mtl::FragmentInput& in, glm::vec4& colour) {
    colour = in.Varying4(0);
    return true;
}

// Discards where varying 3 (alpha) is below 0.5.
inline bool DiscardLowAlpha(const mtl::FragmentContext&, const mtl::FragmentInput& in, glm::vec4& colour) {
    colour = in.Varying4(0);
    return colour.a >= 0.5f;
}

inline void SampleTexture(const mtl::FragmentContext& context, mtl::FragmentSpan& span) {
    const mtl::TextureView texture = context.Texture(0);
    const mtl::BoundSampler& sampler = context.Sampler(0);
    for (uint32_t i = 0; i < span.count; ++i) {
        const float* v = span.varyings.data() + i * span.varyingCount;
        span.colours[i] = texture.Sample(sampler, {v[0], v[1]});
        span.discarded[i] = false;
    }
}

// The colour of fragment buffer 0 at every pixel.
inline bool BufferColour(const mtl::FragmentContext& context, const mtl::FragmentInput&, glm::vec4& colour) {
    colour = context.Constants<glm::vec4>(0);
    return true;
}

// Splat-like quads: buffer 0 holds per instance four clip-space corners (any orientation and w)
// and a colour; the fall-off coordinate runs from −3 to 3 along the quad's sides.
struct SplatQuad {
    glm::vec4 corners[4];
    glm::vec4 colour;
};
inline void SplatQuadVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const SplatQuad& quad = context.Buffer<const SplatQuad>(0)[context.instanceId];
    out.position = quad.corners[context.vertexId];
    out.SetVarying(0, quad.colour);
    out.SetVarying(4, glm::vec2(context.vertexId & 1 ? 3.0f : -3.0f, context.vertexId & 2 ? 3.0f : -3.0f));
}

// exp(−|u|²/2) × alpha, premultiplied, discarded below 1/255: per pixel, and on lanes (the same
// arithmetic). SplatLanesCounted also counts the pixels it is given in gSplatLanesShaded.
inline bool SplatPixel(const mtl::FragmentContext&, const mtl::FragmentInput& in, glm::vec4& colour) {
    const glm::vec2 u = in.Varying2(4);
    const glm::vec4 c = in.Varying4(0);
    const float alpha = std::min(std::max(mtl::Exp(-0.5f * (u.x * u.x + u.y * u.y)) * c.a, 0.0f), 1.0f);
    colour = glm::vec4(c.r * alpha, c.g * alpha, c.b * alpha, alpha);
    return alpha >= 1.0f / 255.0f;
}
inline void SplatLanes(const mtl::FragmentContext&, mtl::FragmentLanes& lanes) {
    for (uint32_t i = 0; i < lanes.count; ++i) {
        const float u = lanes.varyings[4][i], v = lanes.varyings[5][i];
        const float alpha = std::min(std::max(mtl::Exp(-0.5f * (u * u + v * v)) * lanes.varyings[3][i], 0.0f), 1.0f);
        for (uint32_t c = 0; c < 3; ++c) lanes.colours[c][i] = lanes.varyings[c][i] * alpha;
        lanes.colours[3][i] = alpha;
        lanes.discarded[i] = alpha < 1.0f / 255.0f;
    }
}
inline std::atomic<uint64_t> gSplatLanesShaded{0};
inline void SplatLanesCounted(const mtl::FragmentContext& context, mtl::FragmentLanes& lanes) {
    gSplatLanesShaded += lanes.count;
    SplatLanes(context, lanes);
}

// Colour (floor of varying 0, floor of varying 1, 0, 1); its texel-row form gives the pixel's own
// position and blue 1, so a test sees which form shaded a pixel.
inline void PixelOfVaryings(const mtl::FragmentContext&, mtl::FragmentSpan& span) {
    for (uint32_t i = 0; i < span.count; ++i) {
        const float* v = span.varyings.data() + i * span.varyingCount;
        span.colours[i] = glm::vec4(std::floor(v[0]), std::floor(v[1]), 0.0f, 1.0f);
        span.discarded[i] = false;
    }
}
inline void PixelOfRow(const mtl::FragmentContext&, mtl::FragmentSpan& span) {
    for (uint32_t i = 0; i < span.count; ++i) {
        span.colours[i] = glm::vec4(float(span.x + int32_t(i)), float(span.y), 1.0f, 1.0f);
    }
}

inline constexpr mtl::ProgramLibrary kTestPrograms[] = {
    {"CountThreads", {}, {}, {"CountThreads", mtl::Kernel(&CountThreads)}},
    {"Histogram", {}, {}, {"Histogram", mtl::Kernel(&Histogram)}},
    {"SimdSums", {}, {}, {"SimdSums", mtl::Kernel(&SimdSums)}},
    {"WriteIndex", {}, {}, {"WriteIndex", mtl::Kernel(&WriteIndex)}},
    {"Scale", {}, {}, {"Scale", mtl::Kernel(&Scale)}},
    // Two libraries with one entry name, each bound to its own program.
    {"SharedEntryA", {}, {}, {"CSShared", mtl::Kernel(&CountThreads)}},
    {"SharedEntryB", {}, {}, {"CSShared", mtl::Kernel(&WriteIndex)}},
    {"CopyFirstWords", {}, {}, {"CopyFirstWords", mtl::Kernel(&CopyFirstWords)}},
    {"ArgumentProbe", {"VSMain", mtl::Vertex(&ProbeVertex, 1)}, {"PSMain", mtl::Fragment(&ProbeFragment)}, {}},
    {"Positions", {"VSMain", mtl::Vertex(&PositionsVertex, 4)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&VaryingColour>)}, {}},
    {"InstancedPositions", {"VSMain", mtl::Vertex(&InstancedPositionsVertex, 4)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&VaryingColour>)}, {}},
    {"Quads", {"VSMain", mtl::Vertex(&QuadVertex, 4)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&VaryingColour>)}, {}},
    {"QuadsDiscard", {"VSMain", mtl::Vertex(&QuadVertex, 4)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&DiscardLowAlpha>)}, {}},
    {"StageIn", {"VSMain", mtl::Vertex(&StageInVertex, 4, 0b11)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&VaryingColour>)}, {}},
    {"Sampled", {"VSMain", mtl::Vertex(&PositionsVertex, 4)}, {"PSMain", mtl::Fragment(&SampleTexture)}, {}},
    {"TexelQuad", {"VSMain", mtl::Vertex(&PositionsVertex, 4)}, {"PSMain", mtl::Fragment(&PixelOfVaryings, &PixelOfRow)}, {}},
    {"BufferColour", {"VSMain", mtl::Vertex(&PositionsVertex, 4)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&BufferColour>)}, {}},
    {"SplatPixels", {"VSMain", mtl::Vertex(&SplatQuadVertex, 6)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&SplatPixel>)}, {}},
    {"SplatLanes", {"VSMain", mtl::Vertex(&SplatQuadVertex, 6)}, {"PSMain", mtl::Fragment(&SplatLanesCounted)}, {}},
    // Declares more interpolants than the rasteriser carries.
    {"TooManyVaryings", {"VSMain", mtl::Vertex(&PositionsVertex, 17)}, {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&VaryingColour>)}, {}},
};

inline void RegisterTestPrograms() {
    mtl::ForEachProgramLibrary<kTestPrograms>(
        [](const mtl::ProgramLibrary& library, std::span<const unsigned char>) { mtl::RegisterProgramLibrary(library); });
}

}  // namespace test_programs
