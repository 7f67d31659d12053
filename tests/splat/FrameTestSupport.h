/*
 * Creates sampleable render targets and reads a texture's texels back to the CPU. ReadPixels
 * records a copy into a readback buffer on the current thread's queue and waits for it to finish
 * before mapping. Only then does it convert RGBA16F or RGBA32F texels to vec4.
 */
#pragma once

// Render targets and their pixels for the splat pass and frame tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <mtl/Half.h>

#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/Device.h"

namespace splat_test {

// A render target that can also be sampled, as the framework hands the effect.
inline tq::UniquePtr<tq::render::Texture> MakeTarget(tq::render::Device& device, int width, int height,
                                                     tq::render::Format format = tq::render::Format::R32G32B32A32_FLOAT,
                                                     const std::string& name = "Target") {
    tq::render::TextureDescription description;
    description.mFormat = format;
    description.mWidth = width;
    description.mHeight = height;
    // The target can be both drawn into and sampled.
    description.mFlags = tq::render::TextureFlags::RenderTargetShaderResource;
    return device.CreateTexture(name, description, tq::render::ResourceHeapType::Default, 4);
}

// The texels of an RGBA32F or RGBA16F texture, row by row from the top.
inline std::vector<glm::vec4> ReadPixels(tq::render::Device& device, tq::render::Texture& texture) {
    const tq::render::TextureDescription& d = texture.GetDescription();
    // Any format other than R16G16B16A16_FLOAT is read as 16-byte RGBA32F texels.
    const bool half = d.mFormat == tq::render::Format::R16G16B16A16_FLOAT;
    const int texelBytes = half ? 8 : 16;
    // For example, a 32×32 RGBA32F texture needs 16384 bytes.
    const int size = d.mWidth * d.mHeight * texelBytes;
    auto readback =
        device.CreateBuffer("Pixels", size, tq::render::ResourceHeapType::Readback, 1, tq::render::BufferFlags::None);
    tq::render::CommandQueue& queue = *device.GetCurrentThreadContext().mCommandQueue;
    auto list = queue.CreateCommandList("ReadPixels");
    auto copy = list->CreateCopyCommandEncoder();
    // Copies the whole texture into offset 0.
    copy->CopyToBufferFromTexture(*readback, 0, texture, {});
    copy->EndEncoding();
    // The wait makes the copy complete before the buffer is mapped below.
    queue.ExecuteAndWait(*list);
    std::vector<glm::vec4> pixels(size_t(d.mWidth) * d.mHeight);
    const auto* bytes = static_cast<const uint8_t*>(readback->Map(0, 0));
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (half) {
            uint16_t h[4];
            std::memcpy(h, bytes + i * 8, 8);
            pixels[i] = {mtl::HalfToFloat(h[0]), mtl::HalfToFloat(h[1]), mtl::HalfToFloat(h[2]), mtl::HalfToFloat(h[3])};
        } else {
            // Texels are read as packed rows with no gap between them.
            std::memcpy(&pixels[i], bytes + i * 16, 16);
        }
    }
    // Pixels are already copied out, so the mapping is released before returning.
    readback->Unmap();
    return pixels;
}

}  // namespace splat_test
