#pragma once

// The one check of an image description before its pixels are allocated or drawn: the render
// action's host image and the replay's captured image both pass it.

#include <cstdint>

#include "PluginBase/RenderRecords.h"

namespace tq {

// Which image is described, for the messages: the host's output image, whose pixels must be
// there, or a captured one, whose pixels are allocated after the check.
enum class DescribedImage { Output, Captured };

// Refuses with code 1 and a message naming the fault: a negative width or height, an output
// image without pixels, rows shorter than a row of pixels, or rows spanning more bytes than a
// staging buffer can address. An empty image (width or height 0) passes: there is nothing to
// allocate or draw. Returns the bytes the rows span, |mRowBytes| × mHeight (0 when empty).
int64_t CheckImageDescription(const ImageInfo& image, DescribedImage described);

}  // namespace tq
