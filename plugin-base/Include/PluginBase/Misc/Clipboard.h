#pragma once

#include <string>
#include <string_view>

namespace tq {

// Puts UTF-8 text on the clipboard as plain text.
void CopyToClipboard(const std::u8string_view& text);

// The clipboard's plain text as UTF-8; empty when it holds none.
std::u8string PasteFromClipboard();

}  // namespace tq
