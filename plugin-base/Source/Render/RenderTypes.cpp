#include "PluginBase/Render/RenderTypes.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "PluginBase/Exception.h"

namespace tq::render {
namespace {

// Bytes per element, indexed by format value; Unknown has no size.
constexpr std::array<int, 42> kFormatSizes = {
    0,  16, 16, 16, 12, 8, 8, 8, 8, 8, 8, 8, 8, 4, 4, 4, 4, 4, 4, 4, 4,
    4,  4,  4,  4,  4,  4, 4, 4, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 4, 4,
};

// The size of a mip level: the int32 size shifted right, at least 1. Levels beyond the shift
// range of an int32 give 1 rather than an undefined shift.
int64_t MipSize(int32_t size, int mipLevel) {
    const int32_t shifted = mipLevel >= 0 && mipLevel < 32 ? size >> mipLevel : 0;
    return std::max(1, shifted);
}

}  // namespace

int GetFormatSizeInBytes(Format format) {
    const auto value = static_cast<size_t>(format);
    if (format == Format::Unknown) {
        TQ_THROW(1, "Failed to get size of Format::Unknown");
    }
    if (value >= kFormatSizes.size()) {
        TQ_THROW(1, fmt::format("Failed to get format size for the value of {}", value));
    }
    return kFormatSizes[value];
}

int GetIndexFormatSizeInBytes(IndexFormat format) {
    switch (format) {
    case IndexFormat::UInt16:
        return 2;
    case IndexFormat::UInt32:
        return 4;
    }
    TQ_THROW(1, fmt::format("Failed to get index format size for the value of {}",
                            static_cast<int32_t>(format)));
}

Footprint GetCopyableFootprint(const TextureDescription& description, int mipLevel,
                               std::string_view textureName) {
    const int64_t width = MipSize(description.mWidth, mipLevel);
    const int64_t height = MipSize(description.mHeight, mipLevel);
    const int64_t rowPitch = GetFormatSizeInBytes(description.mFormat) * width;
    const int64_t totalSize = rowPitch * height;
    if (totalSize > std::numeric_limits<int32_t>::max()) {
        TQ_THROW(1, fmt::format("Failed to get a copyable footprint of {} bytes for texture \"{}\"",
                                totalSize, textureName));
    }
    return Footprint{static_cast<int32_t>(width), static_cast<int32_t>(height),
                     static_cast<int32_t>(rowPitch), static_cast<int32_t>(totalSize)};
}

}  // namespace tq::render
