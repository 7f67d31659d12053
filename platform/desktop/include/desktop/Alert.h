#pragma once

#include <functional>
#include <string_view>

namespace desktop {

// Receives alerts in place of standard error while installed (tests).
using AlertRecorder = std::function<void(std::string_view title, std::string_view message)>;

// Shows an alert to the user: one "title: message" line on standard error, or the installed
// recorder. Never blocks and never throws.
void ShowAlert(std::string_view title, std::string_view message) noexcept;

// Installs a recorder; an empty one restores standard error. Returns the previous recorder.
AlertRecorder SetAlertRecorder(AlertRecorder recorder);

}  // namespace desktop
