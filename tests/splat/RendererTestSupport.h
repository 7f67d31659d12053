#pragma once

// GPU round trips for the renderer tests: bytes up through an Upload buffer into a Default
// buffer of exactly that size, and back through a Readback buffer.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/Texture.h"
#include "RenderHelper/Buffer.h"

namespace splat_test {

inline tq::render::CommandQueue& Queue(tq::render::Device& device) {
    return *device.GetCurrentThreadContext().mCommandQueue;
}

// A Default buffer with unordered access holding exactly the values (at least one element).
template <typename T>
void UploadTo(tq::render::Device& device, Buffer& target, const std::vector<T>& values) {
    Buffer upload(device, target.GetName() + "Upload", sizeof(T), tq::render::ResourceHeapType::Upload, 3,
                  tq::render::BufferFlags::None);
    upload.CreateIfRequred(values.size());
    std::memcpy(upload.DoMap(), values.data(), values.size() * sizeof(T));
    upload.Unmap();
    target.CreateIfRequred(values.size());
    auto list = Queue(device).CreateCommandList("Upload");
    auto copy = list->CreateCopyCommandEncoder();
    copy->CopyBuffer(target.GetBuffer(), upload.GetBuffer());
    copy->EndEncoding();
    Queue(device).ExecuteAndWait(*list);
}

// The first `count` elements of a GPU buffer.
template <typename T>
std::vector<T> Download(tq::render::Device& device, tq::render::Buffer& source, size_t count) {
    auto readback = device.CreateBuffer("Readback", source.GetSize(), tq::render::ResourceHeapType::Readback, 1,
                                        tq::render::BufferFlags::None);
    auto list = Queue(device).CreateCommandList("Download");
    auto copy = list->CreateCopyCommandEncoder();
    copy->CopyBuffer(*readback, source);
    copy->EndEncoding();
    Queue(device).ExecuteAndWait(*list);
    std::vector<T> values(count);
    std::memcpy(values.data(), readback->Map(0, 0), count * sizeof(T));
    readback->Unmap();
    return values;
}

// The bytes of mip 0 of a texture, rows without padding.
inline std::vector<uint8_t> DownloadTexture(tq::render::Device& device, tq::render::Texture& texture) {
    const tq::render::Footprint footprint = texture.GetCopyableFootprint({});
    auto readback = device.CreateBuffer("Readback", footprint.mTotalSize, tq::render::ResourceHeapType::Readback, 1,
                                        tq::render::BufferFlags::None);
    auto list = Queue(device).CreateCommandList("DownloadTexture");
    auto copy = list->CreateCopyCommandEncoder();
    copy->CopyToBufferFromTexture(*readback, 0, texture, {});
    copy->EndEncoding();
    Queue(device).ExecuteAndWait(*list);
    std::vector<uint8_t> bytes(static_cast<size_t>(footprint.mTotalSize));
    std::memcpy(bytes.data(), readback->Map(0, 0), bytes.size());
    readback->Unmap();
    return bytes;
}

}  // namespace splat_test
