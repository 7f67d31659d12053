#include "desktop/Alert.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace desktop {
namespace {

// Function-local so that alerts work from static initialisers of other units.
struct RecorderSlot {
    std::mutex mutex;
    AlertRecorder recorder;
};

RecorderSlot& Slot() {
    static RecorderSlot slot;
    return slot;
}

void WriteToStandardError(std::string_view title, std::string_view message) noexcept {
    // Written as data, never as a format: the text may hold '%'.
    std::fwrite(title.data(), 1, title.size(), stderr);
    std::fwrite(": ", 1, 2, stderr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fwrite("\n", 1, 1, stderr);
    std::fflush(stderr);
}

}  // namespace

void ShowAlert(std::string_view title, std::string_view message) noexcept {
    try {
        RecorderSlot& slot = Slot();
        std::lock_guard lock(slot.mutex);
        if (slot.recorder) {
            slot.recorder(title, message);
            return;
        }
    } catch (...) {
        // A failing recorder must not take the caller down; the text still reaches stderr.
    }
    WriteToStandardError(title, message);
}

AlertRecorder SetAlertRecorder(AlertRecorder recorder) {
    RecorderSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.recorder, std::move(recorder));
}

}  // namespace desktop
