#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RenderHelper/Buffer.h"

// T followed by filler bytes up to the next multiple of 256, the alignment at which one element
// of an array is bound as a constant buffer.
template <typename T>
struct AddPadding : T {
    uint8_t mPadding[(sizeof(T) + 255) / 256 * 256 - sizeof(T)];
};

// A Buffer typed by its element.
template <typename T>
class StructuredBuffer : public Buffer {
public:
    StructuredBuffer(tq::render::Device& device, std::string name,
                     tq::render::ResourceHeapType heapType, tq::render::BufferState state,
                     tq::render::BufferFlags flags)
        : Buffer(device, std::move(name), static_cast<int32_t>(sizeof(T)), heapType, state, flags) {}

    T* DoMap() { return static_cast<T*>(Buffer::DoMap()); }
};
