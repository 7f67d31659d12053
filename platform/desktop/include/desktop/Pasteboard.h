#pragma once

#include <string>

namespace desktop {

// The process's plain-text pasteboard, shared by all threads. Holds "" until text is put on it.
void SetPasteboardText(const std::string& text);
std::string GetPasteboardText();

}  // namespace desktop
