#include "desktop/Pasteboard.h"

#include <mutex>

namespace desktop {

namespace {

std::mutex& PasteboardMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& PasteboardText() {
    static std::string text;
    return text;
}

}  // namespace

void SetPasteboardText(const std::string& text) {
    std::lock_guard lock(PasteboardMutex());
    PasteboardText() = text;
}

std::string GetPasteboardText() {
    std::lock_guard lock(PasteboardMutex());
    return PasteboardText();
}

}  // namespace desktop
