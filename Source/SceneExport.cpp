// The scene export: every visible splat of every shown model, as the effect shows it, into one
// splat file the user names.

#include <filesystem>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "Nimbrel/ExportFile.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "Nimbrel/ModelsAndAssets.h"
#include "Plugin.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Misc/SaveFileDialog.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Render/Render.h"
#include "Render.h"

// Runs the whole export on the calling thread: path, state, export-quality models, splat records
// from the renderer, then one PLY file written whole. Any return or throw before the write leaves
// no file.
void Plugin::Export() {
    const std::filesystem::path path = tq::SaveFileDialog("Export Scene", {tq::FileFilters("Nimbrel Model", {"ply"})});
    // An empty path is taken as a cancelled dialog and only warns.
    if (path.empty()) {
        ShowMessage("Exporting was cancelled.", MessageType::Warning);
        return;
    }

    using Part = tq::PluginStatePart::Type;
    const auto current = MakeParameterCurrentValueGetter();
    const auto temporal = MakeParameterTemporalValueGetter();
    // Only the lights, packed parameters and draw parts are built, the three this export reads.
    const tq::PluginState state = MakeState(*current, *temporal, {Part::Lights, Part::PackedParameters, Part::Draw});
    const tq::PluginStateUnpacker unpacker = state.MakeUnpacker();
    const tq::PackedParameters packed(unpacker.MakePart(Part::PackedParameters));
    const auto [lights, lightCount] = unpacker.GetLights();

    // Export quality: the draw path's display quality keeps its own cache entries.
    GaussianSplatAssetCreator::Settings settings;
    settings.mQuality = 1;
    settings.ApplyQualityLevel();
    const ModelsAndAssets scene = MakeModelsAndAssets(unpacker.GetDrawJson(), packed, settings, false, true);

    // Throws rather than warns when no render is available.
    if (!GetRender()) {
        TQ_THROW(1, "Failed to get a render");
    }
    // Uses the calling thread's renderer on whichever device the render offers, the same one
    // drawing on that thread would reuse.
    GaussianSplatRenderer& renderer = GetCachedGaussianSplatRenderer(GetRender()->GetAnyDevice());
    const std::vector<ExportSplatData> records =
        renderer.ExportData(packed, std::span<const tq::LightInfo>(lights, lightCount), scene.mModels);
    // An export with no splats warns and writes nothing.
    if (CountExportedSplats(records) == 0) {
        ShowMessage("No splats to export.", MessageType::Warning);
        return;
    }
    const FileBytes file = MakeExportPly(records, DescribeExportedModels(scene.mModels));
    WriteWholeFile(path, file.View());
    ShowMessage("The scene has been successfully exported.", MessageType::Warning);
}
