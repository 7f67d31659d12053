/*
 * Maps each filter to a desktop save-panel filter, runs the save panel with the given text, and
 * returns the panel's answer, converted to UTF-8, as a path.
 */
#include "PluginBase/Misc/SaveFileDialog.h"

#include "PluginBase/StringUtils.h"
#include "desktop/SavePanel.h"

namespace tq {

std::filesystem::path SaveFileDialog(const std::string& text, std::initializer_list<FileFilters> filters) {
    std::vector<desktop::SavePanelFilter> panelFilters;
    for (const FileFilters& filter : filters) {
        panelFilters.push_back({filter.mDescription, filter.mExtensions});
    }
    return std::filesystem::path(StrAsUTF8(desktop::RunSavePanel(text, panelFilters)));
}

}  // namespace tq
