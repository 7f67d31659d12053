/*
 * Turns a render pass's recorded state into work on attachment memory. LoadActionsCommand applies
 * the load actions. It rejects any colour attachment past the first, then clears colour slice 0
 * or, in MTL_POISON_DONT_CARE builds, poisons a don't-care one. It also rewrites depth or stencil
 * texels on Clear. DrawCommand copies the encoder state when it is recorded; at execute it
 * validates the pipeline and attachment, resolves both argument tables and fills a DrawState from
 * the pipeline, call parameters, viewport and scissor. It gives that DrawState to DrawTexelQuad,
 * and to ExecuteDraw only when that returns false. An ExecutionError from any step is caught and
 * reported through FailCommand with the command's name and what was being run.
 */
#include "exec/RenderCommands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "exec/DispatchCommand.h"
#include "exec/Rasteriser.h"
#include "exec/TexelQuad.h"
#include "exec/TexelCodecs.h"
#include "mtl/Buffer.h"
#include "mtl/Texture.h"

namespace mtl::exec {
namespace {

// Byte pattern written over a don't-care colour slice when MTL_POISON_DONT_CARE is defined.
constexpr std::byte kPoison{0xCD};
// Rows a clear copies on one thread at a time.
constexpr size_t kClearBandBytes = size_t{256} << 10;

// Slice `slice` of mip 0.
std::byte* SliceData(const Texture& texture, UInteger slice) {
    // Only mip 0 is addressed, and each shown caller checks the level through CheckAttachment
    // first. Slices lie bytesPerSlice apart, starting at the level's offset in the texture's
    // memory.
    const TextureLevelLayout& level = texture.levelLayout(0);
    return texture.memory().gpu() + level.offset + slice * level.bytesPerSlice;
}

// A pixel format with no codec throws, naming the attachment and printing the format as its
// number.
const TexelCodec& CodecOf(const Texture& texture, const char* attachment) {
    const TexelCodec* codec = FindTexelCodec(texture.pixelFormat());
    if (codec == nullptr) {
        throw ExecutionError(fmt::format("the {} attachment has the unsupported pixel format {}", attachment,
                                         static_cast<UInteger>(texture.pixelFormat())));
    }
    return *codec;
}

// Accepts only a single-sampled texture with RenderTarget usage, level 0 and a slice below
// sliceCount. For example, a texture with sliceCount 1 accepts slice 0, while slice 1 throws.
void CheckAttachment(const Texture& texture, UInteger slice, UInteger level, const char* attachment) {
    if (!HasAny(texture.usage(), TextureUsage::RenderTarget)) {
        throw ExecutionError(fmt::format("the {} attachment \"{}\" lacks RenderTarget usage", attachment, texture.label()));
    }
    if (texture.sampleCount() > 1) {
        throw ExecutionError(fmt::format("the {} attachment \"{}\" is multisampled", attachment, texture.label()));
    }
    if (level != 0 || slice >= texture.sliceCount()) {
        throw ExecutionError(fmt::format("the {} attachment \"{}\" names level {} and slice {}, which it lacks",
                                         attachment, texture.label(), level, slice));
    }
}

// Rewrites every texel of mip 0, slice `slice`: `change` edits the decoded value.
template <typename Change>
void RewriteTexels(const Texture& texture, UInteger slice, const TexelCodec& codec, Change&& change) {
    // Each row is decoded to floats, changed in place, then encoded back, so channels that
    // `change` leaves alone are re-encoded from their decoded values. One buffer of width vec4s
    // serves every row.
    const TextureLevelLayout& level = texture.levelLayout(0);
    std::vector<glm::vec4> row(level.width);
    std::byte* data = SliceData(texture, slice);
    for (size_t y = 0; y < level.height; ++y) {
        std::byte* texels = data + y * level.bytesPerRow;
        codec.readFloat(texels, row.data(), row.size());
        std::for_each(row.begin(), row.end(), change);
        codec.writeFloat(row.data(), texels, row.size());
    }
}

// Load leaves memory untouched; only Clear, and DontCare in poison builds, write to the slice.
void LoadColor(const RenderPassColorAttachmentDescriptor& attachment) {
    const Texture& texture = *attachment.texture;
    CheckAttachment(texture, attachment.slice, attachment.level, "colour");
    const TexelCodec& codec = CodecOf(texture, "colour");
    if (attachment.loadAction == LoadAction::Clear) {
        // One row is encoded, then copied to every row, bands of rows in parallel.
        const ClearColor& c = attachment.clearColor;
        const TextureLevelLayout& level = texture.levelLayout(0);
        // The clear colour's doubles are narrowed to float before the codec encodes them.
        const std::vector<glm::vec4> clear(level.width, glm::vec4(float(c.red), float(c.green), float(c.blue),
                                                                  float(c.alpha)));
        std::byte* data = SliceData(texture, attachment.slice);
        // Row 0 is encoded here first because the parallel loop below copies it as the source for
        // every other row, so it must be complete before the loop starts.
        codec.writeFloat(clear.data(), data, level.width);
        // The grain is the number of rows that fit in kClearBandBytes, and at least 1. For
        // example, a 4096-texel row of 4-byte texels is 16384 bytes, giving 262144 / 16384 = 16
        // rows per band. The inner max avoids dividing by a zero pitch.
        const size_t grain = std::max<size_t>(1, kClearBandBytes / std::max<size_t>(level.bytesPerRow, 1));
        // The range starts at 1 because row 0 is the source. max(height, 1) keeps the range from
        // running backwards for a zero-height level.
        tbb::parallel_for(tbb::blocked_range<size_t>(1, std::max<size_t>(level.height, 1), grain),
                          [&](const tbb::blocked_range<size_t>& rows) {
                              for (size_t y = rows.begin(); y != rows.end(); ++y) {
                                  // Copies the whole bytesPerRow from row 0, padding included.
                                  std::memcpy(data + y * level.bytesPerRow, data, level.bytesPerRow);
                              }
                          });
    }
#ifdef MTL_POISON_DONT_CARE
    // Fills the entire slice, padding included, so reading don't-care contents shows the poison
    // pattern instead of the previous texels.
    if (attachment.loadAction == LoadAction::DontCare) {
        std::memset(SliceData(texture, attachment.slice), std::to_integer<int>(kPoison),
                    texture.levelLayout(0).bytesPerSlice);
    }
#endif
}

// Depth sits in the first channel; stencil in the second of a combined format, else the first.
void ClearDepthOrStencil(const Texture& texture, const char* attachment, float value, bool stencil) {
    // Depth and stencil always use slice 0 of mip 0.
    CheckAttachment(texture, 0, 0, attachment);
    const TexelCodec& codec = CodecOf(texture, attachment);
    // Only Depth24Unorm_Stencil8 puts stencil in the second channel; any other format used as a
    // stencil attachment is written in its first channel. For a depth clear `second` is false, so
    // channel 0 is set.
    const bool second = stencil && texture.pixelFormat() == PixelFormat::Depth24Unorm_Stencil8;
    // The stencil clear value arrives already converted to float, so the codec's float encoding
    // produces the stored integer.
    RewriteTexels(texture, 0, codec, [&](glm::vec4& texel) { texel[second ? 1 : 0] = value; });
}

// Gives the rasteriser the base of the mip 0 slice, its size as int32, the row pitch in bytes and
// the codec.
ColorTarget MakeTarget(const RenderPassColorAttachmentDescriptor& attachment) {
    const Texture& texture = *attachment.texture;
    CheckAttachment(texture, attachment.slice, attachment.level, "colour");
    ColorTarget target;
    target.data = SliceData(texture, attachment.slice);
    target.width = int32_t(texture.width());
    target.height = int32_t(texture.height());
    target.rowPitch = texture.levelLayout(0).bytesPerRow;
    target.codec = &CodecOf(texture, "colour");
    return target;
}

// Without a set viewport, the whole target is used with depth range 0 to 1.
Viewport MakeViewport(const std::optional<Viewport>& viewport, const ColorTarget& target) {
    if (!viewport) {
        return {0.0, 0.0, double(target.width), double(target.height), 0.0, 1.0};
    }
    const Viewport& v = *viewport;
    // 2^20 pixels.
    constexpr double kLimit = 1 << 20;  // keeps fixed-point screen positions in range
    // The test is negated so that a NaN field, for which every comparison is false, also throws.
    if (!(std::abs(v.originX) <= kLimit && std::abs(v.originY) <= kLimit && std::abs(v.width) <= kLimit &&
          std::abs(v.height) <= kLimit)) {
        throw ExecutionError(fmt::format("the viewport ({}, {}, {}, {}) lies outside the supported range", v.originX,
                                         v.originY, v.width, v.height));
    }
    // A set viewport's depth range is passed on without a check.
    return v;
}

// Turns x, y, width and height into corner coordinates; without a scissor, the whole target is
// used.
PixelRect MakeScissor(const std::optional<ScissorRect>& scissor, const ColorTarget& target) {
    if (!scissor) {
        return {0, 0, target.width, target.height};
    }
    // Each corner is clamped after the addition, so a scissor reaching past the int32 range ends
    // at INT32_MAX instead of turning negative.
    auto clamp = [](UInteger value) { return int32_t(std::min<UInteger>(value, INT32_MAX)); };
    return {clamp(scissor->x), clamp(scissor->y), clamp(scissor->x + scissor->width),
            clamp(scissor->y + scissor->height)};
}

// The vertex function's stageInAttributes becomes the mask. Every attribute slot and buffer stride
// is copied, narrowed to 32 bits, whether or not the mask uses it.
VertexInputState MakeVertexInput(const RenderPipelineDescriptor& pipeline) {
    VertexInputState input;
    input.attributeMask = pipeline.vertexFunction->definition().stageInAttributes;
    for (uint32_t i = 0; i < kMaxVertexAttributes; ++i) {
        const VertexAttributeDescriptor& attribute = pipeline.vertexDescriptor.attributes[i];
        input.attributes[i] = {attribute.format, uint32_t(attribute.offset), uint32_t(attribute.bufferIndex)};
    }
    for (uint32_t i = 0; i < kMaxBufferArguments; ++i) {
        input.strides[i] = uint32_t(pipeline.vertexDescriptor.layouts[i].stride);
    }
    return input;
}

// Copies attachment 0's blend settings in the order BlendState declares them.
BlendState MakeBlend(const RenderPipelineColorAttachmentDescriptor& attachment) {
    return {attachment.blendingEnabled,          attachment.sourceRGBBlendFactor,
            attachment.destinationRGBBlendFactor, attachment.rgbBlendOperation,
            attachment.sourceAlphaBlendFactor,    attachment.destinationAlphaBlendFactor,
            attachment.alphaBlendOperation};
}

// Throws with the count's name when the value does not fit 32 bits; for example 2^32 throws and
// 2^32 - 1 passes.
uint32_t CheckedCount(UInteger value, const char* what) {
    if (value > UINT32_MAX) {
        throw ExecutionError(fmt::format("{} {} is more than a draw holds", what, value));
    }
    return uint32_t(value);
}

}  // namespace

// Keeps its own copy of the descriptor and registers every attachment texture it may write through
// use.
LoadActionsCommand::LoadActionsCommand(const RenderPassDescriptor& pass) : Command("render pass"), mPass(pass) {
    for (const RenderPassColorAttachmentDescriptor& attachment : pass.colorAttachments) {
        use(attachment.texture);
    }
    use(pass.depthAttachment.texture);
    use(pass.stencilAttachment.texture);
}

// Attachments 1 and up are checked before anything is written, so a rejected pass clears nothing.
void LoadActionsCommand::execute() const {
    try {
        for (UInteger i = 1; i < kMaxColorAttachments; ++i) {
            if (mPass.colorAttachments[i].texture != nullptr) {
                throw ExecutionError("more than one colour attachment is not supported");
            }
        }
        if (mPass.colorAttachments[0].texture != nullptr) {
            LoadColor(mPass.colorAttachments[0]);
        }
        const RenderPassDepthAttachmentDescriptor& depth = mPass.depthAttachment;
        // Depth and stencil are written only on Clear; Load and DontCare leave them as they are,
        // with no poisoning.
        if (depth.texture != nullptr && depth.loadAction == LoadAction::Clear) {
            ClearDepthOrStencil(*depth.texture, "depth", float(depth.clearDepth), false);
        }
        const RenderPassStencilAttachmentDescriptor& stencil = mPass.stencilAttachment;
        if (stencil.texture != nullptr && stencil.loadAction == LoadAction::Clear) {
            ClearDepthOrStencil(*stencil.texture, "stencil", float(stencil.clearStencil), true);
        }
    } catch (const ExecutionError& failure) {
        // Any validation or clearing failure is reported under the command's name as a failure of
        // the render pass.
        FailCommand(name(), "the render pass", failure.what());
    }
}

// Registers the pipeline, colour attachment 0, the index buffer and every object in both argument
// tables through use, alongside its own copies of state and parameters.
DrawCommand::DrawCommand(const char* name, const RenderEncoderState& state, const DrawParameters& parameters)
    : Command(name), mState(state), mParameters(parameters) {
    use(state.pipeline);
    use(state.pass.colorAttachments[0].texture);
    use(parameters.indexBuffer);
    state.vertexArguments.ForEachObject([this](const Object* object) { use(object); });
    state.fragmentArguments.ForEachObject([this](const Object* object) { use(object); });
}

void DrawCommand::execute() const {
    // A draw without a pipeline is reported before its descriptor is read.
    if (mState.pipeline == nullptr) {
        FailCommand(name(), "no program", "no render pipeline state is set");
    }
    const RenderPipelineDescriptor& pipeline = mState.pipeline->descriptor();
    try {
        Run();
    } catch (const ExecutionError& failure) {
        // The message names the pipeline's label and both functions, so the failing draw can be
        // found.
        FailCommand(name(),
                    fmt::format("pipeline \"{}\" (vertex function \"{}\", fragment function \"{}\")",
                                mState.pipeline->label(), pipeline.vertexFunction->name(),
                                pipeline.fragmentFunction->name()),
                    failure.what());
    }
}

// Timings are grouped under the pipeline's label when one is set, otherwise under the command's
// name.
const std::string& DrawCommand::timingName() const noexcept {
    return mState.pipeline != nullptr ? mState.pipeline->label() : name();
}

void DrawCommand::Run() const {
    const RenderPipelineDescriptor& pipeline = mState.pipeline->descriptor();
    const DrawParameters& p = mParameters;
    // Points and the lines fill mode are rejected before any state is built.
    if (p.primitiveType == PrimitiveType::Point) {
        throw ExecutionError("point primitives are not supported");
    }
    if (mState.fillMode != TriangleFillMode::Fill) {
        throw ExecutionError("the \"lines\" fill mode is not supported");
    }
    const RenderPassColorAttachmentDescriptor& attachment = mState.pass.colorAttachments[0];
    if (attachment.texture == nullptr) {
        throw ExecutionError("the pass has no colour attachment to draw into");
    }
    // Only an exact match of pipeline and attachment formats passes; both are printed as numbers.
    if (pipeline.colorAttachments[0].pixelFormat != attachment.texture->pixelFormat()) {
        throw ExecutionError(fmt::format("the pipeline's colour format {} differs from the attachment's {}",
                                         static_cast<UInteger>(pipeline.colorAttachments[0].pixelFormat),
                                         static_cast<UInteger>(attachment.texture->pixelFormat())));
    }
    // The resolved tables live on this stack frame and DrawState only points at them, so `draw`
    // must not be used after Run returns.
    BoundArguments vertexArguments;
    BoundArguments fragmentArguments;
    mState.vertexArguments.Resolve(vertexArguments);
    mState.fragmentArguments.Resolve(fragmentArguments);

    DrawState draw;
    draw.call.primitiveType = p.primitiveType;
    draw.call.vertexStart = CheckedCount(p.vertexStart, "vertex start");
    draw.call.vertexCount = CheckedCount(p.vertexCount, "vertex count");
    draw.call.instanceCount = CheckedCount(p.instanceCount, "instance count");
    draw.call.baseInstance = CheckedCount(p.baseInstance, "base instance");
    draw.call.baseVertex = int32_t(p.baseVertex);
    if (p.indexBuffer != nullptr) {
        // Index size is 2 bytes for UInt16, otherwise 4.
        const UInteger indexSize = p.indexType == IndexType::UInt16 ? 2 : 4;
        const UInteger length = p.indexBuffer->length();
        // The offset is checked first so the subtraction cannot wrap. The remaining bytes are then
        // divided rather than multiplying vertexCount, which could overflow. For example, a
        // 100-byte buffer at offset 10 with UInt16 holds 90 / 2 = 45 indices, so vertexCount 46
        // throws.
        if (p.indexBufferOffset > length || (length - p.indexBufferOffset) / indexSize < p.vertexCount) {
            throw ExecutionError(fmt::format("{} indices from byte {} lie outside the index buffer \"{}\" ({} bytes)",
                                             p.vertexCount, p.indexBufferOffset, p.indexBuffer->label(), length));
        }
        // Points straight into the buffer's memory; a draw without an index buffer leaves
        // `indices` at its default.
        draw.call.indices = p.indexBuffer->memory().gpu() + p.indexBufferOffset;
        draw.call.indexType = p.indexType;
    }
    draw.vertexFunction = &pipeline.vertexFunction->definition();
    draw.fragmentFunction = &pipeline.fragmentFunction->definition();
    draw.vertexArguments = &vertexArguments;
    draw.fragmentArguments = &fragmentArguments;
    draw.vertexInput = MakeVertexInput(pipeline);
    draw.blend = MakeBlend(pipeline.colorAttachments[0]);
    draw.cullMode = mState.cullMode;
    draw.frontFacing = mState.frontFacing;
    // The target is built before the viewport and scissor because their defaults take its width
    // and height.
    draw.target = MakeTarget(attachment);
    draw.viewport = MakeViewport(mState.viewport, draw.target);
    draw.scissor = MakeScissor(mState.scissor, draw.target);
    // DrawTexelQuad gets the first chance at the draw; the general rasteriser runs only when it
    // returns false.
    if (!DrawTexelQuad(draw)) {
        ExecuteDraw(draw);
    }
}

}  // namespace mtl::exec
