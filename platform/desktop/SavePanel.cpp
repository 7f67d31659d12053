/*
 * Asks for a save path and decides which entries a save panel enables. RunSavePanel takes a preset
 * path from the environment first, then zenity's dialog, whose filters ZenityArguments turns into
 * case-insensitive globs. ShouldEnableSavePanelEntry follows a symbolic link one level, enables
 * folders that the caller's package test rejects, and otherwise matches the lower-cased extension;
 * IsPackage is one such test.
 */
#include "desktop/SavePanel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "DesktopTools.h"

namespace desktop {

namespace {

// A glob that matches the extension in any letter case ("ply" gives "*.[pP][lL][yY]"), as the
// panel compares lower-cased extensions.
std::string CaseInsensitivePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto letter = static_cast<unsigned char>(c);
        // The cast to unsigned char keeps bytes above 127 valid for isalpha, tolower and toupper;
        // digits and other characters pass unchanged, so "mp4" gives "*.[mM][pP]4".
        if (std::isalpha(letter)) {
            pattern += {'[', static_cast<char>(std::tolower(letter)), static_cast<char>(std::toupper(letter)), ']'};
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::vector<std::string> ZenityArguments(const std::string& title, const std::vector<SavePanelFilter>& filters) {
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--save", "--title=" + title};
    for (const SavePanelFilter& filter : filters) {
        std::string patterns;
        for (const std::string& extension : filter.mExtensions) {
            // A filter's patterns are joined by single spaces, as in "--file-filter=Meshes |
            // *.[pP][lL][yY] *.[oO][bB][jJ]".
            patterns += (patterns.empty() ? "" : " ") + CaseInsensitivePattern(extension);
        }
        arguments.push_back("--file-filter=" + filter.mName + " | " + patterns);
    }
    return arguments;
}

std::string ToLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::filesystem::path ResolveSymlink(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
        return path;
    }
    // read_symlink follows one level only; when it fails the link itself is judged.
    const std::filesystem::path destination = std::filesystem::read_symlink(path, error);
    if (error) {
        return path;
    }
    // A relative destination "../a.ply" of the link "/d/l" becomes "/d/../a.ply".
    return destination.is_absolute() ? destination : path.parent_path() / destination;
}

}  // namespace

std::string RunSavePanel(const std::string& title, const std::vector<SavePanelFilter>& filters) {
    if (const char* presetPath = std::getenv("NIMBREL_SAVE_PATH")) {
        return presetPath;
    }
    if (!HasDisplay()) {
        return {};
    }
    // No timeout: the user takes the time they need.
    std::optional<std::string> chosen = RunTool({.mArguments = ZenityArguments(title, filters)});
    if (!chosen) {
        return {};
    }
    // zenity ends the printed path with a newline; only that one trailing newline is dropped.
    if (!chosen->empty() && chosen->back() == '\n') {
        chosen->pop_back();
    }
    return *chosen;
}

bool ShouldEnableSavePanelEntry(const std::filesystem::path& path, const std::vector<std::string>& allowedExtensions,
                                const std::function<bool(const std::filesystem::path&)>& isPackage) {
    const std::filesystem::path resolved = ResolveSymlink(path);
    std::error_code error;
    // A folder test that fails with an error counts as not a folder, so the entry then goes by its
    // extension.
    if (std::filesystem::is_directory(resolved, error) && !isPackage(resolved)) {
        return true;
    }
    std::string extension = resolved.extension().string();
    // std::filesystem gives no extension to "README" or to a name whose only dot leads it, such as
    // ".bashrc", so such entries stay disabled.
    if (extension.empty()) {
        return false;
    }
    // Drops the dot and lower-cases, so "Scan.PLY" matches an allowed "ply"; only the last
    // extension counts, "a.tar.gz" giving "gz".
    extension = ToLower(extension.substr(1));
    return std::find(allowedExtensions.begin(), allowedExtensions.end(), extension) != allowedExtensions.end();
}

bool IsPackage(const std::filesystem::path& path) {
    std::error_code error;
    // A failed check counts as not a package.
    return std::filesystem::is_directory(path / "Contents", error);
}

}  // namespace desktop
