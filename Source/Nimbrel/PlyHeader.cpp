/*
 * Parses a PLY header from a stream. ReadHeader reads the stream byte by byte up to each LF, trims
 * the line, stops at "end_header" and otherwise passes the line to ApplyLine. ApplyLine splits the
 * line into words and either sets the format, starts a new element, or appends a property to the
 * most recent element. The 1 MiB byte cap counts bytes across all lines, and the data offset
 * recorded at the end is that same running byte count.
 */
#include "Nimbrel/PlyHeader.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

namespace ply {
namespace {

// This is a total for the whole header, not a per-line limit, so a stream with no "end_header"
// stops being read after 1 MiB instead of being read to its end.
constexpr uint64_t kMaxHeaderBytes = 1u << 20;

// Separators are only spaces and tabs, and runs of them collapse, so no empty word is produced: "
// a\t\tb " gives {"a", "b"}.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) {
            ++position;
        }
        const size_t start = position;
        while (position < line.size() && line[position] != ' ' && line[position] != '\t') {
            ++position;
        }
        if (position > start) {
            words.push_back(line.substr(start, position - start));
        }
    }
    return words;
}

// The match is exact and case-sensitive, so "Float" or "FLOAT" yields nothing.
std::optional<Type> ParseType(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, Type>, 16> kTypes = {{
        {"char", Type::Int8},       {"int8", Type::Int8},
        {"uchar", Type::UInt8},     {"uint8", Type::UInt8},
        {"short", Type::Int16},     {"int16", Type::Int16},
        {"ushort", Type::UInt16},   {"uint16", Type::UInt16},
        {"int", Type::Int32},       {"int32", Type::Int32},
        {"uint", Type::UInt32},     {"uint32", Type::UInt32},
        {"float", Type::Float32},   {"float32", Type::Float32},
        {"double", Type::Float64},  {"float64", Type::Float64},
    }};
    for (const auto& [name, type] : kTypes) {
        if (name == word) {
            return type;
        }
    }
    return std::nullopt;
}

// For an unsigned target, from_chars accepts no sign or whitespace, so "-1" and "+5" fail; a value
// past uint64 range gives an error; and the end check rejects trailing text such as "12x".
std::optional<uint64_t> ParseCount(std::string_view word) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// An unknown word is not an error here; it leaves Format::Unknown for the caller to reject.
Format ParseFormat(std::string_view word) {
    if (word == "ascii") return Format::Ascii;
    if (word == "binary_little_endian") return Format::BinaryLittleEndian;
    if (word == "binary_big_endian") return Format::BinaryBigEndian;
    return Format::Unknown;
}

// "property <type> <name>" or "property list <count type> <item type> <name>".
std::optional<Property> ParseProperty(const std::vector<std::string_view>& words) {
    Property property;
    size_t typeIndex = 1;
    // In the list form, the count type at words[2] is only validated and is not stored. For
    // "property list uchar int vertex_indices", typeIndex becomes 3, so the type is int and the
    // name is vertex_indices.
    if (words.size() > 1 && words[1] == "list") {
        if (words.size() < 5 || !ParseType(words[2])) {
            return std::nullopt;
        }
        property.mIsList = true;
        typeIndex = 3;
    }
    // The plain form needs the type at words[1] and the name at words[2]; any further words are
    // ignored.
    if (words.size() < typeIndex + 2) {
        return std::nullopt;
    }
    const auto type = ParseType(words[typeIndex]);
    if (!type) {
        return std::nullopt;
    }
    property.mType = *type;
    property.mName = std::string(words[typeIndex + 1]);
    return property;
}

// Applies one header line; false when the line makes the header malformed.
bool ApplyLine(std::string_view line, Header& header) {
    const auto words = SplitWords(line);
    if (words.empty()) {
        return true;
    }
    if (words[0] == "format") {
        // A later format line overwrites an earlier one.
        header.mFormat = words.size() > 1 ? ParseFormat(words[1]) : Format::Unknown;
        return true;
    }
    if (words[0] == "element") {
        if (words.size() < 3) {
            return false;
        }
        const auto count = ParseCount(words[2]);
        if (!count) {
            return false;
        }
        // Elements with the same name are kept as separate entries, in file order.
        header.mElements.push_back({std::string(words[1]), *count, {}});
        return true;
    }
    if (words[0] == "property") {
        auto property = ParseProperty(words);
        // A property attaches to the last element, so one that appears before any element makes
        // the header malformed.
        if (header.mElements.empty() || !property) {
            return false;
        }
        header.mElements.back().mProperties.push_back(std::move(*property));
        return true;
    }
    return true;  // "ply", "comment", "obj_info" and any unknown line
}

}  // namespace

// Gives the size of one value; for a list this is one item, not the whole list.
uint32_t SizeOf(Type type) {
    switch (type) {
        case Type::Int8:
        case Type::UInt8: return 1;
        case Type::Int16:
        case Type::UInt16: return 2;
        case Type::Int32:
        case Type::UInt32:
        case Type::Float32: return 4;
        case Type::Float64: return 8;
    }
    return 0;
}

std::optional<Header> ReadHeader(std::istream& stream) {
    Header header;
    std::string line;
    uint64_t consumed = 0;
    while (consumed < kMaxHeaderBytes) {
        line.clear();
        char character = 0;
        bool sawNewLine = false;
        // The cap is also checked per byte, so reading stops in the middle of a line once 1 MiB is
        // consumed.
        while (consumed < kMaxHeaderBytes && stream.get(character)) {
            ++consumed;
            if (character == '\n') {
                sawNewLine = true;
                break;
            }
            line.push_back(character);
        }
        std::string_view text = line;
        // Strips the CR of a CRLF ending before trimming trailing blanks.
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        if (text == "end_header") {
            // If "end_header" is the last line with no LF after it, get() has set eof and fail;
            // clearing them leaves the stream usable for the caller's reads.
            stream.clear(stream.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
            // consumed includes the LF of the "end_header" line, so it points at the first data
            // byte.
            header.mDataOffset = consumed;
            return header;
        }
        // An "end_header" line without an LF was already accepted above; any other line that ends
        // at end of stream makes the header malformed.
        if (!sawNewLine || !ApplyLine(text, header)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace ply
