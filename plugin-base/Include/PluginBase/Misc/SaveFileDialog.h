#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace tq {

// One file-type filter of the save dialog: a description and extensions without the dot, in
// lower case (such as "ply").
struct FileFilters {
    FileFilters(const std::string& description, std::initializer_list<std::string> extensions)
        : mDescription(description), mExtensions(extensions) {}

    std::string mDescription;
    std::vector<std::string> mExtensions;
};

// Asks the user where to save, showing the text as the dialog's title and each filter by its
// description. Returns the chosen path, or an empty path when the user cancels.
std::filesystem::path SaveFileDialog(const std::string& text, std::initializer_list<FileFilters> filters);

}  // namespace tq
