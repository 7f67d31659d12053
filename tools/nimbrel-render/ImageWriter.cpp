/*
 * Writes a host RGBA image as PNG or PFM, choosing by the lower-cased extension. Both writers
 * fetch rows top-first through RowFromTop, so mBottomUp decides which host row comes first, and
 * Channel turns any depth into float. PNG keeps Byte images at 8 bits and builds big-endian 16-bit
 * rows for the other depths; PFM keeps RGB floats and drops alpha. Failures from opening, libpng,
 * writing or flushing are thrown as std::runtime_error, and the File handle closes the stream on
 * every path.
 */
#include "ImageWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/packing.hpp>
#include <png.h>

namespace nimbrel_render {

namespace {

struct FileCloser {
    // unique_ptr calls the deleter only for a non-null pointer, so a failed fopen is never passed
    // to fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenForWriting(const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error(fmt::format("cannot write \"{}\": {}", path, std::strerror(errno)));
    }
    return file;
}

// The host row that shows as the given row counted from the top of the picture.
const uint8_t* RowFromTop(const HostImage& image, int row) {
    // With mBottomUp and a height of 4, row 0 from the top is host row 3.
    const int hostRow = image.mBottomUp ? image.mHeight - 1 - row : row;
    return image.mData + hostRow * image.mRowBytes;
}

// Channel i of a row as a float, from any depth.
float Channel(const HostImage& image, const uint8_t* row, int i) {
    switch (image.mDepth) {
    case PixelDepth::Byte:
        // Byte and Short are scaled to [0, 1]; Half and Float are returned unclamped, NaN
        // included.
        return float(row[i]) / 255.0f;
    case PixelDepth::Short: {
        uint16_t value;
        std::memcpy(&value, row + 2 * i, 2);
        return float(value) / 65535.0f;
    }
    case PixelDepth::Half: {
        uint16_t value;
        std::memcpy(&value, row + 2 * i, 2);
        return glm::unpackHalf1x16(value);
    }
    case PixelDepth::Float: {
        float value;
        std::memcpy(&value, row + 4 * i, 4);
        return value;
    }
    }
    // Reached only for a depth value outside the enum.
    return 0.0f;
}

// One row of a 16-bit PNG, big-endian, from any depth above Byte; NaN writes 0.
void SixteenBitRow(const HostImage& image, const uint8_t* row, std::vector<uint8_t>& out) {
    // Covers all 4 × mWidth channels, so alpha is written too.
    for (int i = 0; i < 4 * image.mWidth; ++i) {
        uint16_t value;
        // Short samples are copied exactly, with no float round trip. Other depths are clamped to
        // [0, 1] and rounded, so 0.5 becomes lround(32767.5) = 32768.
        if (image.mDepth == PixelDepth::Short) {
            std::memcpy(&value, row + 2 * i, 2);
        } else {
            const float c = Channel(image, row, i);
            value = std::isnan(c) ? 0 : uint16_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 65535.0f));
        }
        // PNG stores 16-bit samples most significant byte first, whatever the host's order.
        out[2 * i] = uint8_t(value >> 8);
        out[2 * i + 1] = uint8_t(value & 0xFF);
    }
}

void WritePng(const std::string& path, const HostImage& image) {
    File file = OpenForWriting(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null png leaves info null as well, so one check handles either failed creation.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("cannot start a PNG encoder");
    }
    const bool eightBit = image.mDepth == PixelDepth::Byte;
    // Holds 4 bytes per pixel for 8-bit rows and 8 bytes per pixel for 16-bit rows.
    std::vector<uint8_t> row(size_t(image.mWidth) * 4 * (eightBit ? 1 : 2));
    // libpng reports its failures by a long jump back here; nothing with a destructor is made
    // between the jump target and the calls that may jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error(fmt::format("cannot write the PNG \"{}\"", path));
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(image.mWidth), png_uint_32(image.mHeight), eightBit ? 8 : 16,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.mHeight; ++y) {
        if (eightBit) {
            // Byte rows are already 8-bit RGBA in PNG order and are copied unchanged.
            std::memcpy(row.data(), RowFromTop(image, y), row.size());
        } else {
            SixteenBitRow(image, RowFromTop(image, y), row);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing after libpng finishes means buffered bytes that cannot reach the file still raise
    // an error.
    if (std::fflush(file.get()) != 0) {
        throw std::runtime_error(fmt::format("cannot write \"{}\": {}", path, std::strerror(errno)));
    }
}

// PFM: a header, then little-endian float RGB rows from the bottom of the picture up.
void WritePfm(const std::string& path, const HostImage& image) {
    File file = OpenForWriting(path);
    // In PFM a negative scale marks little-endian data; the floats are written in the host's byte
    // order.
    const std::string header = fmt::format("PF\n{} {}\n-1.0\n", image.mWidth, image.mHeight);
    std::vector<float> row(size_t(image.mWidth) * 3);
    bool written = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
    // PFM rows run bottom to top, so y counts down from the last row from the top. written ends
    // the loop at the first short write.
    for (int y = image.mHeight - 1; written && y >= 0; --y) {
        const uint8_t* source = RowFromTop(image, y);
        for (int x = 0; x < image.mWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Channel index 4x + c skips each pixel's alpha.
                row[size_t(3 * x + c)] = Channel(image, source, 4 * x + c);
            }
        }
        written = std::fwrite(row.data(), sizeof(float), row.size(), file.get()) == row.size();
    }
    // errno reports whichever call failed last, the short fwrite or the fflush.
    if (!written || std::fflush(file.get()) != 0) {
        throw std::runtime_error(fmt::format("cannot write \"{}\": {}", path, std::strerror(errno)));
    }
}

}  // namespace

void WriteImage(const std::string& path, const HostImage& image) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Lower-casing lets .PNG and .Pfm through; a path with no extension falls to the error below.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".png") {
        return WritePng(path, image);
    }
    if (extension == ".pfm") {
        return WritePfm(path, image);
    }
    throw std::runtime_error(fmt::format("cannot tell the image format of \"{}\": name a .png or .pfm file", path));
}

}  // namespace nimbrel_render
