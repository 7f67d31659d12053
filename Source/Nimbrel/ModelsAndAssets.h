#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Nimbrel/CacheableAsset.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/ModelInfo.h"
#include "PluginBase/PluginState.h"

// The models of one draw or export, with the cache checkouts that keep their assets alive.
struct ModelsAndAssets {
    std::vector<ModelInfo> mModels;  // one per distinct file, in order of first use
    std::vector<tq::ComputeCacheResult<CacheableAsset>> mAssets;  // one per model
    std::vector<tq::ComputeCacheResult<CacheableAsset>> mFailedLoads;  // one per shown slot that failed
    int32_t mProgressTotal = 0;  // the total of the progress bar this call started; 0 for none
};

// The shown models named by the draw-state JSON ("Model1" to "Model10": each path's UTF-8
// bytes), placed by their packed "ModelCpp" structures and loaded through the plug-in's model
// cache. Files that fail to load are left out, their cache entries listed in mFailedLoads for the
// caller to report. With showProgress, loading files that are not cached yet shows the host's
// progress bar "Loading Models": started at 1 of k + 2 for k such files and advanced once per
// file loaded; the caller brings it to the total and ends it after drawing (this call ends it
// itself when it fails). exportMode adds each instance's export transforms.
ModelsAndAssets MakeModelsAndAssets(const nlohmann::json& drawState, const tq::PackedParameters& packed,
                                    const GaussianSplatAssetCreator::Settings& settings, bool showProgress,
                                    bool exportMode);
