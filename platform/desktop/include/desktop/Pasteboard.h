#pragma once

#include <chrono>
#include <string>

namespace desktop {

// How long one run of a clipboard tool may take before it is killed.
inline constexpr std::chrono::milliseconds kClipboardToolTimeout{2000};

// The plain-text pasteboard, shared by all threads. The process keeps the last text put on it
// ("" until then); where the session has a desktop clipboard, that clipboard is used too:
// under Wayland (WAYLAND_DISPLAY set) through wl-copy and wl-paste, else under X11 (DISPLAY set)
// through xclip, each tool run without a shell, the text through a pipe. Pasting gives the
// desktop clipboard's content as UTF-8 plain text, "" when it is offered in no such type; it
// gives the process's own text when there is no display, or the tool is missing, fails (as
// when nothing at all is on the clipboard) or outlasts the timeout.
void SetPasteboardText(const std::string& text, std::chrono::milliseconds toolTimeout = kClipboardToolTimeout);
std::string GetPasteboardText(std::chrono::milliseconds toolTimeout = kClipboardToolTimeout);

}  // namespace desktop
