/*
 * Base encoder behaviour: transition barriers only record the new state on the texture or buffer,
 * while unordered-access barriers and descriptor heap binding do nothing.
 */
#include "PluginBase/Render/CommandEncoder.h"

#include "PluginBase/Render/Buffer.h"
#include "PluginBase/Render/Texture.h"

namespace tq::render {

void CommandEncoder::TextureTransitionBarrier(Texture& texture, TextureState state) { texture.SetState(state); }

void CommandEncoder::BufferTransitionBarrier(Buffer& buffer, BufferState state) { buffer.SetState(state); }

void CommandEncoder::TextureUnorderedAccessBarrier(Texture&) {}

void CommandEncoder::BufferUnorderedAccessBarrier(Buffer&) {}

void GraphicsAndComputeCommandEncoderBase::SetDescriptorHeaps(DescriptorHeap&, DescriptorHeap*) {}

}  // namespace tq::render
