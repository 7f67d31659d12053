#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "PluginBase/Exception.h"

// Reads a Gaussian-splat PLY file: checks its header, finds the byte offset of every property the
// encoder uses and, when asked, the raw vertex records (always little-endian).
namespace PLYFileReader {

// Indices into FileData::mOffsets.
enum PropertyIndex : uint32_t {
    kPosition = 0,    // x, y, z
    kDC = 3,          // f_dc_0..2
    kRest = 6,        // f_rest_0..44
    kOpacity = 51,
    kScale = 52,      // scale_0..2
    kRotation = 55,   // rot_0..3
    kPropertyCount = 59,
};

constexpr uint32_t kMaxRestCount = 45;

// The vertex records as read: a block of bytes that is not zero-filled before the file fills it.
class VertexBytes {
public:
    VertexBytes() = default;
    // size bytes of undefined contents; throws std::bad_alloc.
    explicit VertexBytes(uint64_t size);

    uint8_t* data() { return mBytes.get(); }
    const uint8_t* data() const { return mBytes.get(); }
    uint64_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }

    friend bool operator==(const VertexBytes& a, std::span<const uint8_t> b);

private:
    struct Free {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, Free> mBytes;
    uint64_t mSize = 0;
};

struct FileData {
    uint64_t mVertexCount = 0;
    uint32_t mStride = 0;
    uint32_t mSHDegree = 0;
    std::array<uint32_t, kPropertyCount> mOffsets{};
    VertexBytes mData;
};

// A file that cannot be read as a splat file. mMessage is the plain text shown to the user.
class LoadModelException : public tq::Exception {
public:
    LoadModelException(const char* file, int line, const char* function, int code,
                       std::string_view message);

    std::string mMessage;
};

FileData ReadFile(const std::filesystem::path& file, bool readData);

}  // namespace PLYFileReader
