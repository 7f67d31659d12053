#pragma once

#include <string>
#include <string_view>

namespace tq {

// Conversions between the string types of the system. char strings hold UTF-8 as well; the
// decoders fail on malformed input with utfcpp's exceptions (std::range_error for the
// std::string to UTF-16 conversion).
std::string UTF8AsStr(const std::u8string& text);
std::string_view UTF8AsStrView(std::u8string_view text);
std::u8string StrAsUTF8(std::string_view text);
std::u8string_view StrAsUTF8View(std::string_view text);

std::u8string UTF16ToUTF8(const std::u16string& text);
std::u16string UTF8ToUTF16(const std::string& text);
std::u16string UTF8ToUTF16(std::u8string_view text);
std::u32string UTF8ToUTF32(const std::string& text);
// Never fails: each byte of a malformed sequence becomes the code unit 0xDC00 + byte, so texts
// that are not UTF-8 (file names on Linux) still convert one to one.
std::u32string UTF8ToUTF32Lenient(std::string_view text);
// Whether the bytes are well-formed UTF-8 (what JSON text and the clipboard carry).
bool IsValidUTF8(std::string_view text);

}  // namespace tq
