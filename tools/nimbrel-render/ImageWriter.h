#pragma once

// Writes the host's RGBA output image to a file: PNG (8 bits per channel from Byte images, else
// 16 bits, clamped to [0, 1]) or PFM (float RGB), chosen by the path's extension. Rows are
// written upright whatever the host's native origin.

#include <cstdint>
#include <string>

namespace nimbrel_render {

enum class PixelDepth { Byte, Short, Half, Float };

// An RGBA image in host memory: row 0 starts at mData, the next row mRowBytes later.
struct HostImage {
    int mWidth = 0;
    int mHeight = 0;
    int64_t mRowBytes = 0;
    PixelDepth mDepth = PixelDepth::Byte;
    bool mBottomUp = true;  // row 0 is the bottom row (the host's origin is bottom-left)
    const uint8_t* mData = nullptr;
};

// Throws std::runtime_error with the reason when the file cannot be written or the extension is
// neither .png nor .pfm.
void WriteImage(const std::string& path, const HostImage& image);

}  // namespace nimbrel_render
