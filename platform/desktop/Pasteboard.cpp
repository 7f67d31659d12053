#include "desktop/Pasteboard.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "DesktopTools.h"

namespace desktop {

namespace {

// The commands of a desktop clipboard.
struct ClipboardTool {
    // Puts its standard input on the clipboard as UTF-8 plain text.
    std::vector<std::string> mCopy;
    // Prints the types the clipboard's content is offered in, one a line.
    std::vector<std::string> mListTypes;
    // Prints the content in the type appended as the last argument.
    std::vector<std::string> mPasteAs;
};

// The session's clipboard tool: Wayland's before X11's; none without a display.
std::optional<ClipboardTool> SessionClipboardTool() {
    if (HasWaylandDisplay()) {
        return ClipboardTool{{"wl-copy", "--type", "text/plain;charset=utf-8"},
                             {"wl-paste", "--list-types"},
                             {"wl-paste", "--no-newline", "--type"}};
    }
    if (HasX11Display()) {
        return ClipboardTool{{"xclip", "-in", "-selection", "clipboard", "-target", "UTF8_STRING"},
                             {"xclip", "-out", "-selection", "clipboard", "-target", "TARGETS"},
                             {"xclip", "-out", "-selection", "clipboard", "-target"}};
    }
    return std::nullopt;
}

// The first type of UTF-8 plain text, in our order of preference, among the offered ones.
std::optional<std::string> PlainTextType(const std::string& offeredTypes) {
    std::vector<std::string> offered;
    std::istringstream lines(offeredTypes);
    for (std::string line; std::getline(lines, line);) {
        offered.push_back(line);
    }
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}) {
        if (std::find(offered.begin(), offered.end(), type) != offered.end()) {
            return type;
        }
    }
    return std::nullopt;
}

// The clipboard's plain text, "" when it offers none; nothing when the tool cannot tell.
std::optional<std::string> PasteWithTool(const ClipboardTool& tool, std::chrono::milliseconds timeout) {
    const std::optional<std::string> offeredTypes = RunTool({.mArguments = tool.mListTypes, .mTimeout = timeout});
    if (!offeredTypes) {
        return std::nullopt;
    }
    const std::optional<std::string> type = PlainTextType(*offeredTypes);
    if (!type) {
        return std::string();
    }
    std::vector<std::string> arguments = tool.mPasteAs;
    arguments.push_back(*type);
    return RunTool({.mArguments = std::move(arguments), .mTimeout = timeout});
}

// Held for a whole copy or paste, so that the process's text and the desktop's change together.
std::mutex& PasteboardMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& ProcessText() {
    static std::string text;
    return text;
}

}  // namespace

void SetPasteboardText(const std::string& text, std::chrono::milliseconds toolTimeout) {
    std::lock_guard lock(PasteboardMutex());
    ProcessText() = text;
    if (const std::optional<ClipboardTool> tool = SessionClipboardTool()) {
        // Whether the desktop took it or not, the process's text stands for a later paste.
        RunTool({.mArguments = tool->mCopy, .mInput = text, .mCaptureOutput = false, .mTimeout = toolTimeout});
    }
}

std::string GetPasteboardText(std::chrono::milliseconds toolTimeout) {
    std::lock_guard lock(PasteboardMutex());
    if (const std::optional<ClipboardTool> tool = SessionClipboardTool()) {
        if (std::optional<std::string> pasted = PasteWithTool(*tool, toolTimeout)) {
            return std::move(*pasted);
        }
    }
    return ProcessText();
}

}  // namespace desktop
