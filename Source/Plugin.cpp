#include "Plugin.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Nimbrel/ModelsAndAssets.h"
#include "Parameter/GeneratedParameters.h"
#include "Parameter/PackLayout.h"
#include "Parameter/ParametersManager.h"
#include "PluginBase/Parameters/Custom/CustomBase.h"
#include "PluginBase/PluginHooks.h"
#include "PluginBase/Misc/RunThenCleanup.h"
#include "PluginBase/Render/CommandQueue.h"
#include "Render.h"

void Plugin::Init() {
    tq::PluginBaseCommon::Init();
    mComputeCache = tq::ComputeCacheBase::Make();
    mComputeCache->RegisterCacheable(tq::MakeUnique<tq::CacheableCreator<CacheableAsset>>());
}

void Plugin::Cleanup() {
    mComputeCache.reset();
    tq::PluginBaseCommon::Cleanup();
}

void Plugin::OnLoad() { tq::PluginBaseOFX::OnLoad(); }

void Plugin::OnUnload() { tq::PluginBaseOFX::OnUnload(); }

double Plugin::GetGlobalScale() const {
    switch (GetHostDescription().mHostKind) {
    case tq::HostKind::Nuke:
        return 10.0;
    case tq::HostKind::DaVinciResolve:
        return static_cast<double>(GetSceneSize().first);
    default:
        return 1000.0;
    }
}

bool Plugin::ScaleBBox() const { return GetHostDescription().mHostKind != tq::HostKind::DaVinciResolve; }

namespace {

CacheableAsset::Options AssetOptions(const std::filesystem::path& path,
                                     const GaussianSplatAssetCreator::Settings& settings) {
    CacheableAsset::Options options;
    options.mPath = path;
    options.mSettings = settings;
    return options;
}

// Shows the Error of each failed load that no draw has reported yet: a file that is still
// broken is reported once, however many renders find it.
void ReportFailedLoads(tq::PluginBase& plugin,
                       const std::vector<tq::ComputeCacheResult<CacheableAsset>>& failedLoads) {
    for (const auto& failed : failedLoads) {
        if (failed->ClaimFailureReport()) {
            plugin.ShowMessage(failed->FailureMessage(), tq::PluginBaseCommon::MessageType::Error);
        }
    }
}

}  // namespace

tq::ComputeCacheResult<CacheableAsset> Plugin::GetCachedModel(const std::filesystem::path& path,
                                                              const GaussianSplatAssetCreator::Settings& settings) {
    return mComputeCache->ComputeIfNeededAndCheckout<CacheableAsset>(AssetOptions(path, settings));
}

bool Plugin::HasCachedModel(const std::filesystem::path& path, const GaussianSplatAssetCreator::Settings& settings) {
    return mComputeCache->DoHasValue(CacheableAsset::GetClassName(), AssetOptions(path, settings));
}

// Splats are drawn in half floats for 8-bit and half outputs, 16-bit unorm for 16-bit unsigned
// outputs and floats otherwise; the channels do not matter.
tq::render::Format Plugin::GetRenderTargetFormat(tq::PixelChannels, tq::ChannelFormat format) {
    using tq::render::Format;
    switch (format) {
    case tq::ChannelFormat::U8:
    case tq::ChannelFormat::F16:
        return Format::R16G16B16A16_FLOAT;
    case tq::ChannelFormat::U16:
        return Format::R16G16B16A16_UNORM;
    default:
        return Format::R32G32B32A32_FLOAT;
    }
}

// Loads or fetches the shown models and records them into the tile. A progress bar started
// while loading is completed after the drawing and ended on every way out; then the files that
// failed to load are reported (a draw that fails leaves them to the next one).
tq::UniquePtr<tq::render::CommandList> Plugin::Draw(tq::render::Device& device, const tq::DrawInfo& info,
                                                    tq::render::Texture& target) {
    const tq::PackedParameters& packed = *info.mPackedParameters;
    tq::PackedParameters::CheckStructSize(PackLayout::ModelConstants::kSize,
                                          packed.GetStructInfoByName("ModelConstants1").mSize);
    GaussianSplatAssetCreator::Settings settings;
    settings.mQuality = 2;
    settings.ApplyQualityLevel();

    tq::UniquePtr<tq::render::CommandList> commands;
    ModelsAndAssets models;
    tq::RunThenCleanup(
        [&] {
            models = MakeModelsAndAssets(*info.mDrawState, packed, settings, true, false);
            if (!models.mModels.empty()) {
                commands = Render(device, info, models.mModels, target);
            }
            if (models.mProgressTotal > 0) {
                DrawingProgressUpdate(models.mProgressTotal, models.mProgressTotal);
            }
        },
        [&] {
            if (models.mProgressTotal > 0) {
                DrawingProgressEnd();
            }
        });
    ReportFailedLoads(*this, models.mFailedLoads);
    return commands;
}

bool Plugin::NeedCamera(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) {
    return true;
}

bool Plugin::NeedLights(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) {
    return true;
}

tq::RegionOfDefinition Plugin::GetRegionOfDefinition(const nlohmann::json&, const tq::ClipInfoGetter&,
                                                     const glm::dvec2&) {
    return {tq::RegionOfDefinition::Infinite, {}};
}

nlohmann::json Plugin::MakePreDrawStateJson(const tq::ParameterCurrentValueGetter&,
                                            const tq::ParameterTemporalValueGetter&) {
    return nullptr;
}

// Bytes as unsigned numbers, whatever the sign of char.
nlohmann::json Plugin::MakeDrawStateJson(const tq::ParameterCurrentValueGetter& current,
                                         const tq::ParameterTemporalValueGetter& temporal) {
    const auto parameters = MakeParameters(current, temporal);
    nlohmann::json state = nlohmann::json::object();
    for (int number = 1; number <= ParameterIndex::kModelCount; ++number) {
        const std::string path = parameters->GetModel(number).model.Get().string();
        state[fmt::format("Model{}", number)] = std::vector<uint8_t>(path.begin(), path.end());
    }
    return state;
}

void Plugin::MakeDrawStateBinary(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&,
                                 tq::PluginStatePacker&) {}

tq::UniquePtr<tq::ParametersManagerBase> Plugin::CreateParametersManager() {
    return tq::MakeUnique<ParametersManager>();
}

// Nothing reads the shader description or its folders; the load action takes the heap sizes.
Plugin::RenderSettings Plugin::GetRenderSettings() {
    RenderSettings settings;
    settings.mShadersDescriptionFile = "Shaders.yaml";
    settings.mShadersDirectory = NIMBREL_EFFECT_SHADERS_DIR;
    settings.mShadersIncludeDirectories = {NIMBREL_FRAMEWORK_SHADERS_DIR};
    settings.mCbvSrvUavHeapSize = 1024;
    settings.mRenderTargetHeapSize = 32;
    settings.mSamplerHeapSize = 128;
    return settings;
}

namespace tq {

// Value-initialised: the effect's own members start zeroed; destroyed as a Plugin.
UniquePtr<PluginBase> CreatePlugin() { return MakeUnique<Plugin>(); }

UniquePtr<CustomBase> CreateCustomByType(const std::string& typeName) {
    return CreatePluginBaseCustomByType(typeName);
}

}  // namespace tq
