/*
 * Checks an output or captured image's description before it is staged for copying, and returns
 * the bytes its rows span. A negative size throws. An empty image returns 0 with no further
 * checks. An output image without pixel data throws, as do rows too short for a row of pixels and
 * staging larger than int32 can address.
 */
#include "PluginBase/ImageDescriptionCheck.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "PluginBase/RenderUtils/CopyFromTextureToBuffer.h"

namespace tq {

int64_t CheckImageDescription(const ImageInfo& image, DescribedImage described) {
    const char* name = described == DescribedImage::Output ? "output" : "captured";
    if (image.mWidth < 0 || image.mHeight < 0) {
        TQ_THROW(1, fmt::format("The {} image size {} x {} is not valid", name, image.mWidth, image.mHeight));
    }
    if (image.mWidth == 0 || image.mHeight == 0) {
        return 0;
    }
    if (described == DescribedImage::Output && image.mData == nullptr) {
        TQ_THROW(1, "The output image has no pixel data");
    }
    // rowSize is the packed width of one row. Width 3 with 2-byte pixels gives 6.
    const int64_t pixelBytes = GetBytesPerPixel(image.mPixelChannels, image.mChannelFormat);
    const int64_t rowSize = image.mWidth * pixelBytes;
    // A negative row step counts by its size alone.
    const int64_t rowBytes = std::abs(int64_t(image.mRowBytes));
    if (rowBytes < rowSize) {
        TQ_THROW(1, fmt::format("The {} image's rows of {} bytes cannot hold {} pixels of {} bytes", name,
                                image.mRowBytes, image.mWidth, pixelBytes));
    }
    // Staging rows are the host's rows or, where those cannot be staged as they are, rows of
    // pixels rounded up to whole words: the larger of the two bounds both.
    const int64_t stagingPitch = std::max(rowBytes, (rowSize + 3) / 4 * 4);
    // Example: host rows of 6 bytes give a pitch of 8 after rounding up to whole words. Over 100
    // rows that is 800 bytes of staging, while the call returns 600.
    const int64_t stagingBytes = stagingPitch * image.mHeight;
    if (stagingBytes > std::numeric_limits<int32_t>::max()) {
        TQ_THROW(1, fmt::format("The {} image of {} x {} pixels needs {} bytes of staging, more than the {} bytes "
                                "a copy can address",
                                name, image.mWidth, image.mHeight, stagingBytes, std::numeric_limits<int32_t>::max()));
    }
    return rowBytes * image.mHeight;
}

}  // namespace tq
