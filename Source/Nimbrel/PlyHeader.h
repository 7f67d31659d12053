#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// The header of a PLY file: its format line and its elements with their properties. Only the
// header is parsed here; the records after it are left to the reader that knows what it wants.
namespace ply {

enum class Format : uint32_t { Unknown, Ascii, BinaryLittleEndian, BinaryBigEndian };

enum class Type : uint32_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

struct Property {
    std::string mName;
    Type mType = Type::Float32;  // for a list: the type of its items
    bool mIsList = false;
};

struct Element {
    std::string mName;
    uint64_t mCount = 0;
    std::vector<Property> mProperties;
};

struct Header {
    Format mFormat = Format::Unknown;
    std::vector<Element> mElements;
    uint64_t mDataOffset = 0;  // byte offset of the first record: just past the "end_header" line
};

// Bytes of one value of the type.
uint32_t SizeOf(Type type);

// Reads the header from the stream's current position (which must be the file's start). Lines
// end in LF or CRLF; "ply", "comment", "obj_info", empty and unknown lines are skipped. Returns
// nothing for a malformed header: no "end_header" within the first MiB, a property before any
// element, an unknown type word, a missing name, or an element count that is not an unsigned
// decimal. The stream is left just past the header on success.
std::optional<Header> ReadHeader(std::istream& stream);

}  // namespace ply
