/*
 * Moves UTF-8 text to and from the desktop pasteboard, converting between char8_t strings and the
 * plain strings the pasteboard functions take and return.
 */
#include "PluginBase/Misc/Clipboard.h"

#include "desktop/Pasteboard.h"
#include "PluginBase/StringUtils.h"

namespace tq {

void CopyToClipboard(const std::u8string_view& text) { desktop::SetPasteboardText(std::string(UTF8AsStrView(text))); }

std::u8string PasteFromClipboard() { return StrAsUTF8(desktop::GetPasteboardText()); }

}  // namespace tq
