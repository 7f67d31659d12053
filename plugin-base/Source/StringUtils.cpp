/*
 * Converts text between std::string, std::u8string, UTF-16 and UTF-32 using the utf8 library. The
 * As and View functions only copy or reinterpret bytes without validation. The UTF-decoding
 * functions throw utf8 exceptions on malformed input, except the std::string overload of
 * UTF8ToUTF16, which turns them into std::range_error, and UTF8ToUTF32Lenient, which maps bad
 * bytes instead of failing.
 */
#include "PluginBase/StringUtils.h"

#include <iterator>
#include <stdexcept>

#include <utf8.h>

namespace tq {

std::string UTF8AsStr(const std::u8string& text) { return std::string(text.begin(), text.end()); }

std::string_view UTF8AsStrView(std::u8string_view text) {
    // The view aliases the same bytes and is valid only while text lives.
    return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
}

std::u8string StrAsUTF8(std::string_view text) { return std::u8string(text.begin(), text.end()); }

std::u8string_view StrAsUTF8View(std::string_view text) {
    return std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size());
}

std::u8string UTF16ToUTF8(const std::u16string& text) {
    std::u8string result;
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(result));
    return result;
}

// Keeps the contract of the standard converter it replaces: malformed input is a range error.
std::u16string UTF8ToUTF16(const std::string& text) {
    try {
        return UTF8ToUTF16(StrAsUTF8View(text));
    } catch (const utf8::exception& error) {
        throw std::range_error(error.what());
    }
}

std::u16string UTF8ToUTF16(std::u8string_view text) {
    std::u16string result;
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(result));
    return result;
}

std::u32string UTF8ToUTF32(const std::string& text) {
    std::u32string result;
    utf8::utf8to32(text.begin(), text.end(), std::back_inserter(result));
    return result;
}

// Each invalid byte becomes U+DC00 plus the byte's value, and decoding resumes at the next byte: a
// lone 0xFF byte yields U+DCFF.
std::u32string UTF8ToUTF32Lenient(std::string_view text) {
    std::u32string result;
    auto position = text.begin();
    while (position != text.end()) {
        // Returns the end of the input when the rest is valid, so the last pass decodes everything
        // that remains.
        const auto invalid = utf8::find_invalid(position, text.end());
        utf8::utf8to32(position, invalid, std::back_inserter(result));
        if (invalid != text.end()) {
            result.push_back(char32_t{0xDC00} + static_cast<unsigned char>(*invalid));
            position = invalid + 1;
        } else {
            position = invalid;
        }
    }
    return result;
}

bool IsValidUTF8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

}  // namespace tq
