#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace desktop {

// A named file-type filter of the save panel; extensions without the dot, in lower case.
struct SavePanelFilter {
    std::string mName;
    std::vector<std::string> mExtensions;
};

// Asks the user for a file to save and returns its path, or "" when cancelled:
// - the path in NIMBREL_SAVE_PATH when that is set, as it stands;
// - else, with a display, zenity's save dialog (run without a shell) titled with the title and
//   offering the filters; a non-zero exit or a failed start is a cancel;
// - else cancelled.
std::string RunSavePanel(const std::string& title, const std::vector<SavePanelFilter>& filters);

// Which entries of a save panel's browser are enabled: a folder that is not a package always
// (so it can be opened); anything else when its lower-cased extension is one of the allowed
// ones. A symbolic link is judged by its destination, a relative one resolved against the
// link's folder.
bool ShouldEnableSavePanelEntry(const std::filesystem::path& path, const std::vector<std::string>& allowedExtensions,
                                const std::function<bool(const std::filesystem::path&)>& isPackage);

// A package is a folder holding "Contents/", shown to the user as a single file.
bool IsPackage(const std::filesystem::path& path);

}  // namespace desktop
