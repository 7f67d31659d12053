#pragma once

#include <cstdint>

namespace tq {

// A view of one part of a plug-in state; owns nothing.
struct PluginStatePart {
    enum class Type : uint32_t { Camera = 0, Lights = 1, PackedParameters = 2, PreDraw = 3, Draw = 4, DrawBinary = 5 };

    Type mType = Type::Camera;
    const uint8_t* mData = nullptr;
    uint64_t mSize = 0;
};

}  // namespace tq
