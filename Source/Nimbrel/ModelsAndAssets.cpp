/*
 * Builds the models for one draw or export from the model slots. Each slot whose path bytes are
 * non-empty and whose ModelConstants structure shows it is looked up in the plug-in's model cache.
 * Failures go to mFailedLoads. Successes are placed by AddPlacement, which merges slots sharing a
 * file into one ModelInfo with one kept checkout. An optional first pass counts uncached files to
 * size the progress bar.
 */
#include "Nimbrel/ModelsAndAssets.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Nimbrel/ModelPlacement.h"
#include "Parameter/GeneratedParameters.h"
#include "Plugin.h"

namespace {

constexpr const char* kProgressLabel = "Loading Models";
constexpr const char* kProgressId = "LoadingModels";

// The path of model slot N when it is set and its model shown.
std::optional<std::string> ShownModelPath(const nlohmann::json& drawState, const tq::PackedParameters& packed,
                                          int modelNumber) {
    // json::at throws when the key is absent; the value is an array of byte values holding the
    // path.
    const auto bytes = drawState.at(fmt::format("Model{}", modelNumber)).get<std::vector<uint8_t>>();
    // An empty array marks an unset slot, and the short-circuit then skips reading its
    // ModelConstants.
    if (bytes.empty() || !IsModelShown(packed.GetStructInfoByName(fmt::format("ModelConstants{}", modelNumber)))) {
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

// Adds one placement of the slot to the model of its file, making that model on first use.
void AddPlacement(ModelsAndAssets& result, tq::ComputeCacheResult<CacheableAsset> checkout, const std::string& path,
                  int modelNumber, const tq::PackedParameters& packed, bool exportMode) {
    const Plugin& plugin = static_cast<const Plugin&>(tq::GetPluginBase());
    const tq::HostKind hostKind = plugin.GetHostDescription().mHostKind;
    const double globalScale = plugin.GetGlobalScale();
    const ModelPlacement placement =
        ModelPlacement::Read(packed.GetStructInfoByName(fmt::format("ModelCpp{}", modelNumber)));
    const InstanceMatrices matrices = MakeInstanceMatrices(placement, globalScale, hostKind);

    const std::filesystem::path filePath(path);
    // The search is linear and by path, so two slots naming one file share a ModelInfo. A later
    // slot's checkout is then dropped when this function returns, and only the first one stays in
    // mAssets.
    auto model = std::find_if(result.mModels.begin(), result.mModels.end(),
                              [&](const ModelInfo& existing) { return existing.mPath == filePath; });
    if (model == result.mModels.end()) {
        // mModels and mAssets grow together, which keeps them matched index for index.
        result.mModels.emplace_back(filePath, checkout->mAsset.get());
        result.mAssets.push_back(std::move(checkout));
        // The iterator is taken after emplace_back, which may reallocate and invalidate earlier
        // iterators.
        model = std::prev(result.mModels.end());
    }
    if (exportMode) {
        const ExportTransforms exported =
            MakeExportTransforms(placement, globalScale, plugin.GetSceneSize(), hostKind);
        model->AddExportInstance(modelNumber, matrices.mAlign, matrices.mTransform, matrices.mWorldToObject,
                                 exported.mUnscale, exported.mRotation, exported.mSplatScale, exported.mWignerD1,
                                 exported.mWignerD2, exported.mWignerD3);
    } else {
        model->AddInstance(modelNumber, matrices.mAlign, matrices.mTransform, matrices.mWorldToObject);
    }
}

}  // namespace

ModelsAndAssets MakeModelsAndAssets(const nlohmann::json& drawState, const tq::PackedParameters& packed,
                                    const GaussianSplatAssetCreator::Settings& settings, bool showProgress,
                                    bool exportMode) {
    Plugin& plugin = static_cast<Plugin&>(tq::GetPluginBase());
    ModelsAndAssets result;

    // Files to load: those not cached yet, each counted once.
    std::set<std::string> pending;
    // The set counts a file named by several slots only once.
    if (showProgress) {
        for (int n = 1; n <= ParameterIndex::kModelCount; ++n) {
            const auto path = ShownModelPath(drawState, packed, n);
            if (path && !plugin.HasCachedModel(*path, settings)) {
                pending.insert(*path);
            }
        }
    }
    int32_t done = 1;
    // For k = 3 pending files the bar starts at 1 of 5 and reaches 4 of 5 after the loads; the
    // last step is left to the caller.
    const int32_t total = static_cast<int32_t>(pending.size()) + 2;
    // Nothing pending means no bar. mProgressTotal then stays 0, which the catch below and the
    // caller read as no bar to end.
    if (!pending.empty()) {
        result.mProgressTotal = total;
        plugin.DrawingProgressStart(kProgressLabel, kProgressId);
        plugin.DrawingProgressUpdate(done, total);
    }

    try {
        for (int n = 1; n <= ParameterIndex::kModelCount; ++n) {
            const auto path = ShownModelPath(drawState, packed, n);
            if (!path) {
                continue;
            }
            auto checkout = plugin.GetCachedModel(*path, settings);
            // A load has failed when there is no asset or there is an error message; such a slot
            // does not advance the bar.
            if (!checkout->mAsset || !checkout->mError.empty()) {
                result.mFailedLoads.push_back(std::move(checkout));
                continue;
            }
            // erase returns 1 only for the first successful slot of a pending file, so a shared
            // file advances the bar once.
            if (pending.erase(*path) != 0) {
                plugin.DrawingProgressUpdate(++done, total);
            }
            AddPlacement(result, std::move(checkout), *path, n, packed, exportMode);
        }
    } catch (...) {
        if (result.mProgressTotal > 0) {
            plugin.DrawingProgressEnd();
        }
        throw;
    }
    return result;
}
