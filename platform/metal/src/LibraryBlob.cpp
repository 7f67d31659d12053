/*
 * Parses a library blob laid out as a magic prefix, a little-endian 32-bit version, a
 * length-prefixed key, a 32-bit entry count, and that many pairs of function type and
 * length-prefixed name. Parsing fails with a message for a wrong prefix, short data, an
 * unsupported version, an unknown function type or trailing bytes.
 */
#include "mtl/LibraryBlob.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace mtl {
namespace {

class BlobReader {
public:
    BlobReader(const std::byte* data, size_t length) : mData(data), mLength(length) {}

    bool Read32(uint32_t& value) {
        // mAt never passes mLength, so the subtraction cannot wrap; with fewer than four bytes
        // left the read fails without moving.
        if (mLength - mAt < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            // Little-endian: bytes 01 02 03 04 read as 0x04030201.
            value |= uint32_t(std::to_integer<uint8_t>(mData[mAt++])) << (8 * i);
        }
        return true;
    }

    bool ReadText(std::string& text) {
        uint32_t size = 0;
        // The four-byte size is consumed even when the text after it is too short.
        if (!Read32(size) || mLength - mAt < size) {
            return false;
        }
        text.assign(reinterpret_cast<const char*>(mData + mAt), size);
        mAt += size;
        return true;
    }

    bool AtEnd() const { return mAt == mLength; }

private:
    const std::byte* mData;
    size_t mLength;
    size_t mAt = 0;
};

bool IsFunctionType(uint32_t value) {
    // Accepts only the values from Vertex through Kernel, inclusive.
    return value >= uint32_t(FunctionType::Vertex) && value <= uint32_t(FunctionType::Kernel);
}

}  // namespace

bool ParseLibraryBlob(const std::byte* data, size_t length, ParsedLibrary& library, std::string& error) {
    if (data == nullptr || length < kLibraryMagic.size() ||
        std::memcmp(data, kLibraryMagic.data(), kLibraryMagic.size()) != 0) {
        error = "Invalid library file: the data does not begin with \"MTLB\"";
        return false;
    }
    BlobReader reader(data + kLibraryMagic.size(), length - kLibraryMagic.size());
    uint32_t version = 0;
    uint32_t count = 0;
    // A short header is reported before the version is compared, even though the version is read
    // first.
    if (!reader.Read32(version) || !reader.ReadText(library.key) || !reader.Read32(count)) {
        error = "Invalid library file: the data is shorter than its header";
        return false;
    }
    if (version != kLibraryVersion) {
        error = fmt::format("Invalid library file: unsupported version {}", version);
        return false;
    }
    // Clears earlier entries so that a reused ParsedLibrary is filled only from this blob.
    library.entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0;
        std::string name;
        if (!reader.Read32(type) || !reader.ReadText(name)) {
            error = "Invalid library file: the data is shorter than its entries";
            return false;
        }
        if (!IsFunctionType(type)) {
            error = fmt::format("Invalid library file: entry \"{}\" has the unknown function type {}", name, type);
            return false;
        }
        library.entries.emplace_back(FunctionType(type), std::move(name));
    }
    // Bytes after the last entry are an error, so the count must describe the blob exactly.
    if (!reader.AtEnd()) {
        error = "Invalid library file: the data is longer than its entries";
        return false;
    }
    return true;
}

}  // namespace mtl
