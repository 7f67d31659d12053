#pragma once

#include <optional>
#include <string>

namespace desktop {

// The file of the installed scalable font that best matches the family name, as the system's
// font configuration chooses it (the closest match when no family of that name exists; the
// file's first face is meant). Nothing when no scalable font is configured at all.
std::optional<std::string> FindSystemFontFile(const std::string& name);

}  // namespace desktop
