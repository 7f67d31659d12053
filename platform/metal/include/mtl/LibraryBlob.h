#pragma once

// The bytes of an embedded program library: "MTLB", a format version, the library key and the
// entry names with their function types. Integers are 32-bit little-endian; strings are a
// length followed by their characters. Built at compile time from a program list, read by
// newLibraryWithData.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mtl/FunctionRegistry.h"

namespace mtl {

inline constexpr std::array<char, 4> kLibraryMagic{'M', 'T', 'L', 'B'};
inline constexpr uint32_t kLibraryVersion = 1;

struct LibraryBlobEntry {
    FunctionType type;
    std::string_view name;
};

constexpr size_t LibraryBlobLength(std::string_view key, const std::array<LibraryBlobEntry, 3>& entries) {
    size_t length = kLibraryMagic.size() + 4 + 4 + key.size() + 4;
    for (const LibraryBlobEntry& entry : entries) {
        if (!entry.name.empty()) {
            length += 4 + 4 + entry.name.size();
        }
    }
    return length;
}

template <size_t Length>
constexpr std::array<unsigned char, Length> BuildLibraryBlob(std::string_view key,
                                                             const std::array<LibraryBlobEntry, 3>& entries) {
    std::array<unsigned char, Length> blob{};
    size_t at = 0;
    auto put32 = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            blob[at++] = static_cast<unsigned char>((value >> shift) & 0xFFu);
        }
    };
    auto putText = [&](std::string_view text) {
        put32(static_cast<uint32_t>(text.size()));
        for (char c : text) {
            blob[at++] = static_cast<unsigned char>(c);
        }
    };
    for (char c : kLibraryMagic) {
        blob[at++] = static_cast<unsigned char>(c);
    }
    put32(kLibraryVersion);
    putText(key);
    uint32_t count = 0;
    for (const LibraryBlobEntry& entry : entries) {
        count += entry.name.empty() ? 0 : 1;
    }
    put32(count);
    for (const LibraryBlobEntry& entry : entries) {
        if (!entry.name.empty()) {
            put32(static_cast<uint32_t>(entry.type));
            putText(entry.name);
        }
    }
    return blob;
}

struct ParsedLibrary {
    std::string key;
    std::vector<std::pair<FunctionType, std::string>> entries;
};

// Reads a blob; on failure returns false and says why in `error`.
bool ParseLibraryBlob(const std::byte* data, size_t length, ParsedLibrary& library, std::string& error);

}  // namespace mtl
