/*
 * Runs the blit commands: buffer to buffer, buffer to texture, texture to buffer and texture to
 * texture copies, plus the step that brings a resource's GPU contents into its CPU copy. Each
 * execute first checks everything (null objects, multisampling, level, slice, box bounds, row and
 * image strides, buffer length, overlap) through helpers that throw CommandFailure, and copies
 * only after every check has passed. Copies that touch a texture turn both sides into a RowLayout,
 * and CopyBox moves the rows either on the calling thread or in parallel chunks. The texture
 * commands rethrow failures with their own name in front, and SynchronizeResource counts its runs
 * for a test hook.
 */
#include "exec/Blitter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "exec/MemoryCopy.h"
#include "mtl/Buffer.h"
#include "mtl/Texture.h"

namespace mtl::exec {

namespace {

// Out-of-range regions and sizes that overflow are reported under the PageFault code.
[[noreturn]] void FailOutOfBounds(const std::string& message) {
    throw CommandFailure(CommandBufferError::PageFault, message);
}

// Missing objects, multisampled textures, pixel formats that differ and overlapping ranges are
// reported under the Internal code.
[[noreturn]] void FailInvalid(const std::string& message) {
    throw CommandFailure(CommandBufferError::Internal, message);
}

// a + b and a × b that refuse to wrap.
UInteger Add(UInteger a, UInteger b) {
    UInteger sum;
    // The builtin returns true when the sum wraps, so a huge origin plus a size cannot wrap round
    // to a small value and slip past a bounds check.
    if (__builtin_add_overflow(a, b, &sum)) FailOutOfBounds("a copy size overflows");
    return sum;
}

UInteger Multiply(UInteger a, UInteger b) {
    UInteger product;
    if (__builtin_mul_overflow(a, b, &product)) FailOutOfBounds("a copy size overflows");
    return product;
}

// A zero extent copies nothing; callers test this only after their texture checks, so an empty
// copy of a bad texture still fails, while the buffer side of an empty copy is not checked.
bool IsEmpty(Size size) { return size.width == 0 || size.height == 0 || size.depth == 0; }

// Where the rows of a box start: row r of a box `height` rows high lies in image r / height.
struct RowLayout {
    std::byte* base;  // first byte of the box
    std::size_t bytesPerRow;
    std::size_t bytesPerImage;

    std::byte* row(std::size_t r, std::size_t height) const {
        // For example, with height 4, row 9 lies in image 9 / 4 = 2 at row 9 % 4 = 1 of that
        // image.
        return base + r / height * bytesPerImage + r % height * bytesPerRow;
    }
};

// Copies the rows of `rowBytes` bytes of a box of `size` from one layout to the other.
void CopyBox(Size size, std::size_t rowBytes, const RowLayout& source, const RowLayout& destination) {
    const std::size_t height = size.height;
    // Rows are counted across every image, so one flat index r covers the whole box and row() maps
    // it back.
    const std::size_t rows = size.depth * height;
    const auto copyRange = [&](std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r) std::memcpy(destination.row(r, height), source.row(r, height), rowBytes);
    };
    // Small copies stay on the calling thread, where splitting them into tasks would cost more
    // than it saves.
    if (rows * rowBytes < kParallelCopyBytes) {
        copyRange(0, rows);
        return;
    }
    // Each task gets about kCopyChunkBytes worth of rows; the inner max avoids dividing by zero
    // for a row of 0 bytes, and the outer one keeps the grain at 1 row or more when a single row
    // is larger than a chunk.
    const std::size_t grain = std::max<std::size_t>(1, kCopyChunkBytes / std::max<std::size_t>(rowBytes, 1));
    // Each row index goes to exactly one task, and parallel_for returns only after every range has
    // been copied.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, grain),
                      [&](const auto& range) { copyRange(range.begin(), range.end()); });
}

// A checked box of one texture subresource.
struct TextureAccess {
    RowLayout rows;        // starting at the texel at the origin
    std::size_t rowBytes;  // bytes of one row of the box
};

TextureAccess CheckTexture(const char* side, const TextureBox& box, Size size) {
    const Texture* texture = box.texture;
    if (texture == nullptr) FailInvalid(fmt::format("no {} texture", side));
    // Only single-sample textures can be addressed as plain rows of texels, as the address
    // arithmetic below does.
    if (texture->sampleCount() != 1) {
        FailInvalid(fmt::format("the {} texture \"{}\" is multisampled", side, texture->label()));
    }
    if (box.level >= texture->mipmapLevelCount()) {
        FailOutOfBounds(fmt::format("level {} of the {} texture \"{}\" does not exist ({} levels)", box.level, side,
                                    texture->label(), texture->mipmapLevelCount()));
    }
    if (box.slice >= texture->sliceCount()) {
        FailOutOfBounds(fmt::format("slice {} of the {} texture \"{}\" does not exist ({} slices)", box.slice, side,
                                    texture->label(), texture->sliceCount()));
    }
    const TextureLevelLayout& layout = texture->levelLayout(box.level);
    // The box must fit inside the level on every axis; a box with a zero extent passes even when
    // its origin lies on the far edge.
    if (Add(box.origin.x, size.width) > layout.width || Add(box.origin.y, size.height) > layout.height ||
        Add(box.origin.z, size.depth) > layout.depth) {
        FailOutOfBounds(fmt::format(
            "the region ({}, {}, {}) of {} × {} × {} lies outside level {} ({} × {} × {}) of the {} texture \"{}\"",
            box.origin.x, box.origin.y, box.origin.z, size.width, size.height, size.depth, box.level, layout.width,
            layout.height, layout.depth, side, texture->label()));
    }
    const std::size_t texel = texture->bytesPerTexel();
    // The base address adds the level offset, then the slice, the image at z, the row at y and the
    // texel at x; a box row is width texels of bytesPerTexel each.
    std::byte* base = texture->memory().gpu() + layout.offset + box.slice * layout.bytesPerSlice +
                      box.origin.z * layout.bytesPerImage + box.origin.y * layout.bytesPerRow + box.origin.x * texel;
    return TextureAccess{{base, layout.bytesPerRow, layout.bytesPerImage}, size.width * texel};
}

// Checks the rows of a buffer side of a texture copy and returns its first byte.
std::byte* CheckBufferRows(const char* side, const BufferRows& rows, Size size, std::size_t rowBytes) {
    const Buffer* buffer = rows.buffer;
    if (buffer == nullptr) FailInvalid(fmt::format("no {} buffer", side));
    // A single row needs no stride, so bytesPerRow is checked only when height is above 1, and
    // bytesPerImage only when depth is above 1.
    if (size.height > 1 && rows.bytesPerRow < rowBytes) {
        FailOutOfBounds(fmt::format("{} bytes per row of the {} buffer \"{}\" hold less than a row of {} bytes",
                                    rows.bytesPerRow, side, buffer->label(), rowBytes));
    }
    if (size.depth > 1 && rows.bytesPerImage < Multiply(rows.bytesPerRow, size.height)) {
        FailOutOfBounds(fmt::format("{} bytes per image of the {} buffer \"{}\" hold less than {} rows of {} bytes",
                                    rows.bytesPerImage, side, buffer->label(), size.height, rows.bytesPerRow));
    }
    // This is one past the last byte touched. For example, offset 16, depth 2, bytesPerImage 1024,
    // height 3, bytesPerRow 256 and rowBytes 200 give 16 + 1024 + 512 + 200 = 1752. Depth and
    // height are at least 1 here because callers return on empty sizes first, so subtracting 1
    // cannot wrap.
    const UInteger end = Add(Add(Add(rows.offset, Multiply(size.depth - 1, rows.bytesPerImage)),
                                 Multiply(size.height - 1, rows.bytesPerRow)),
                             rowBytes);
    if (end > buffer->length()) {
        FailOutOfBounds(fmt::format("the copy reaches byte {} of the {} buffer \"{}\" of {} bytes", end, side,
                                    buffer->label(), buffer->length()));
    }
    // The pointer marks the start of the box; CopyBox adds the row and image strides from the
    // BufferRows for each row.
    return buffer->memory().gpu() + rows.offset;
}

}  // namespace

BufferToBufferCopy::BufferToBufferCopy(const Buffer* source, UInteger sourceOffset, const Buffer* destination,
                                       UInteger destinationOffset, UInteger size)
    : Command("copyFromBuffer:toBuffer:"),
      mSource(source),
      mSourceOffset(sourceOffset),
      mDestination(destination),
      mDestinationOffset(destinationOffset),
      mSize(size) {
    use(source);
    use(destination);
}

void BufferToBufferCopy::execute() const {
    if (mSource == nullptr || mDestination == nullptr) {
        // When both buffers are null, the message names the source.
        FailInvalid(fmt::format("{} has no {} buffer", name(), mSource == nullptr ? "source" : "destination"));
    }
    const auto checkRange = [&](const char* side, const Buffer& buffer, UInteger offset) {
        // Once both checks pass, offset + mSize cannot wrap for either side, so the overlap test
        // below is exact.
        if (Add(offset, mSize) > buffer.length()) {
            FailOutOfBounds(fmt::format("{}: {} bytes from byte {} lie outside the {} buffer \"{}\" of {} bytes",
                                        name(), mSize, offset, side, buffer.label(), buffer.length()));
        }
    };
    checkRange("source", *mSource, mSourceOffset);
    checkRange("destination", *mDestination, mDestinationOffset);
    // This is a half-open interval test: offsets 0 and 64 with size 128 overlap, while 0 and 128
    // with size 128 only touch and are allowed.
    if (mSource == mDestination && mSourceOffset < mDestinationOffset + mSize &&
        mDestinationOffset < mSourceOffset + mSize) {
        FailInvalid(fmt::format("{}: the ranges overlap in buffer \"{}\"", name(), mSource->label()));
    }
    CopyBytes(mDestination->memory().gpu() + mDestinationOffset, mSource->memory().gpu() + mSourceOffset, mSize);
}

BufferToTextureCopy::BufferToTextureCopy(const BufferRows& source, Size size, const TextureBox& destination)
    : Command("copyFromBuffer:toTexture:"), mSource(source), mSize(size), mDestination(destination) {
    use(source.buffer);
    use(destination.texture);
}

void BufferToTextureCopy::execute() const {
    try {
        const TextureAccess texture = CheckTexture("destination", mDestination, mSize);
        if (IsEmpty(mSize)) return;
        std::byte* buffer = CheckBufferRows("source", mSource, mSize, texture.rowBytes);
        // The buffer side steps by the caller's strides and the texture side by the level
        // layout's, with the row length taken from the texture's texel size.
        CopyBox(mSize, texture.rowBytes, {buffer, mSource.bytesPerRow, mSource.bytesPerImage}, texture.rows);
    } catch (const CommandFailure& failure) {
        // The helpers do not know which command called them, so their message gets the command
        // name in front while keeping the same error code.
        throw CommandFailure(failure.code(), fmt::format("{}: {}", name(), failure.what()));
    }
}

TextureToBufferCopy::TextureToBufferCopy(const TextureBox& source, Size size, const BufferRows& destination)
    : Command("copyFromTexture:toBuffer:"), mSource(source), mSize(size), mDestination(destination) {
    use(source.texture);
    use(destination.buffer);
}

void TextureToBufferCopy::execute() const {
    try {
        const TextureAccess texture = CheckTexture("source", mSource, mSize);
        if (IsEmpty(mSize)) return;
        std::byte* buffer = CheckBufferRows("destination", mDestination, mSize, texture.rowBytes);
        // This mirrors the buffer-to-texture copy with source and destination swapped.
        CopyBox(mSize, texture.rowBytes, texture.rows, {buffer, mDestination.bytesPerRow, mDestination.bytesPerImage});
    } catch (const CommandFailure& failure) {
        throw CommandFailure(failure.code(), fmt::format("{}: {}", name(), failure.what()));
    }
}

TextureToTextureCopy::TextureToTextureCopy(const TextureBox& source, Size size, const TextureBox& destination)
    : Command("copyFromTexture:toTexture:"), mSource(source), mSize(size), mDestination(destination) {
    use(source.texture);
    use(destination.texture);
}

void TextureToTextureCopy::execute() const {
    try {
        const TextureAccess source = CheckTexture("source", mSource, mSize);
        const TextureAccess destination = CheckTexture("destination", mDestination, mSize);
        // Rows are copied as raw bytes sized by the source texel, so both textures must have the
        // same format.
        if (mSource.texture->pixelFormat() != mDestination.texture->pixelFormat()) {
            FailInvalid(fmt::format("the pixel formats differ ({} and {})",
                                    static_cast<UInteger>(mSource.texture->pixelFormat()),
                                    static_cast<UInteger>(mDestination.texture->pixelFormat())));
        }
        if (IsEmpty(mSize)) return;
        // Two boxes overlap only when they share texture, slice and level and their half-open
        // spans overlap on all three axes.
        const auto overlaps = [&](UInteger a, UInteger b, UInteger length) { return a < b + length && b < a + length; };
        if (mSource.texture == mDestination.texture && mSource.slice == mDestination.slice &&
            mSource.level == mDestination.level && overlaps(mSource.origin.x, mDestination.origin.x, mSize.width) &&
            overlaps(mSource.origin.y, mDestination.origin.y, mSize.height) &&
            overlaps(mSource.origin.z, mDestination.origin.z, mSize.depth)) {
            FailInvalid(fmt::format("the regions overlap in texture \"{}\"", mSource.texture->label()));
        }
        // Equal formats make the source row length correct for the destination as well.
        CopyBox(mSize, source.rowBytes, source.rows, destination.rows);
    } catch (const CommandFailure& failure) {
        throw CommandFailure(failure.code(), fmt::format("{}: {}", name(), failure.what()));
    }
}

SynchronizeResource::SynchronizeResource(const Resource* resource)
    : Command("synchronizeResource:"), mResource(resource) {
    use(resource);
}

namespace {
// Counts executed synchronisations; tests read it through mtl::test::SynchronizeResourceCount.
std::atomic<std::size_t> gSynchronizeResourceCount{0};
}

void SynchronizeResource::execute() const {
    if (mResource == nullptr) FailInvalid(fmt::format("{} has no resource", name()));
    mResource->memory().copyGpuToCpu();
    // Only the count matters, so relaxed ordering is enough.
    gSynchronizeResourceCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace mtl::exec

namespace mtl::test {

// This is a relaxed read, so it sees increments made by synchronisations that have already
// returned on this thread.
std::size_t SynchronizeResourceCount() { return exec::gSynchronizeResourceCount.load(std::memory_order_relaxed); }

}  // namespace mtl::test
