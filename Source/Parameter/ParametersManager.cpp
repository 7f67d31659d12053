/*
 * Handles the effect's parameter edits. ParameterChanged first lets the base class handle the
 * index, then runs the export and debug buttons. For an index inside the model block, it splits
 * the index into the group's first index and a position within the group, then dispatches to the
 * file check, Info box, Copy, Paste or Reset. Copy renames the JSON ids to the first group's
 * parameters and Paste renames them back, which is how settings move between groups through the
 * clipboard. The file check and the Info text both go through the plug-in's model cache with
 * DisplaySettings.
 */
#include "Parameter/ParametersManager.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/PLYFileReader.h"
#include "Parameter/GeneratedParameters.h"
#include "Parameter/UpdateParametersUI.h"
#include "Plugin.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Misc/Clipboard.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"
#include "PluginBase/StringUtils.h"
#include "PluginBase/Version.h"

namespace {

using nlohmann::json;
using MessageType = tq::PluginBaseCommon::MessageType;
namespace Index = ParameterIndex;

// Model groups occupy parameter indices 0 up to this value minus one, one block of kModelSize
// after another.
constexpr int32_t kModelParameters = Index::kModelCount * Index::kModelSize;

// The cast holds because CreatePlugin always makes a Plugin.
Plugin& GetPlugin() { return static_cast<Plugin&>(tq::GetPluginBase()); }

// The asset settings of display quality, the ones the draw path caches models with.
GaussianSplatAssetCreator::Settings DisplaySettings() {
    GaussianSplatAssetCreator::Settings settings;
    settings.mQuality = 2;
    settings.ApplyQualityLevel();
    return settings;
}

// An "id" as a whole number; a value that is no whole number fails as the library's type error.
std::optional<int32_t> PastedId(const json& id) {
    // Values such as 3 and 3.0 count as whole; 3.5, "3" and true do not, since nlohmann booleans
    // and strings are not numbers.
    const bool whole = id.is_number_integer() || (id.is_number_float() && std::trunc(id.get<double>()) == id.get<double>());
    if (!whole) {
        // Code 302 is the library's own type-mismatch code. PasteGroup catches this error with the
        // other json exceptions.
        throw json::type_error::create(302, fmt::format("\"id\" must be an integer, not {}", id.dump()), &id);
    }
    const double value = id.get<double>();  // exact for every int32; decides the range only
    // An id such as 4e9 is dropped here instead of failing, so it never overflows the casts below.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;  // names no parameter
    }
    return id.is_number_float() ? static_cast<int32_t>(value) : id.get<int32_t>();
}

}  // namespace

void ParametersManager::UpdateUI(const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties) {
    ParametersManagerBase::UpdateUI(getter, properties);
    UpdateParametersUI(getter, properties);
}

std::string ParametersManager::GetJsonDescription() const { return GetParametersJsonDescription(); }

void ParametersManager::ParameterChanged(const tq::ParameterCurrentValueGetter& getter,
                                         const tq::ParameterValueSetter& setter, int32_t index) {
    ParametersManagerBase::ParameterChanged(getter, setter, index);
    switch (index) {
    case Index::Export:
        GetPlugin().Export();
        return;
    case Index::Debug_captureGAPICalls:
        GetPlugin().RequestRenderCapturing();
        return;
    case Index::Debug_captureRenderState:
        GetPlugin().RequestRenderStateCapturing();
        return;
    default:
        break;
    }
    // Indices outside the model block get no answer beyond the base class's.
    if (index < 0 || index >= kModelParameters) {
        return;
    }
    // With a group size of 40, for example, index 85 is position 5 of the group starting at 80.
    const int32_t position = index % Index::kModelSize;
    const int32_t group = index - position;
    switch (position) {
    case Index::Model::model:
        CheckModelFile(getter, setter, index);
        break;
    case Index::Model::info:
        // The Info button reads the file path of the parameter just before it, so the layout must
        // keep Info directly after the model path.
        ShowModelInfo(getter, index - 1);
        break;
    case Index::Model::modelSettings_copy:
        CopyGroup(group);
        break;
    case Index::Model::modelSettings_paste:
        PasteGroup(group);
        break;
    case Index::Model::modelSettings_reset:
        ResetGroup(group);
        break;
    default:
        break;
    }
}

void ParametersManager::CheckModelFile(const tq::ParameterCurrentValueGetter& getter,
                                       const tq::ParameterValueSetter& setter, int32_t index) {
    const std::filesystem::path path = getter.GetFilePath(index);
    // Clearing the path clears it for good; no file is checked.
    if (path.empty()) {
        setter.ResetPath(index);
        return;
    }
    Plugin& plugin = GetPlugin();
    const GaussianSplatAssetCreator::Settings settings = DisplaySettings();
    std::optional<std::string> refusal;
    // Checking the cache first means a cached result is never read again. A cached success leaves
    // refusal empty.
    if (plugin.HasCachedModel(path, settings)) {
        // A failure cached while the file was as it is now: the same refusal, without reading.
        const auto cached = plugin.GetCachedModel(path, settings);
        if (!cached->mAsset) {
            refusal = cached->FailureMessage();
        }
    } else {
        try {
            GaussianSplatAssetCreator::CreateAsset(path, settings, true);
        } catch (const PLYFileReader::LoadModelException& error) {
            refusal = ModelLoadFailureMessage(path, error.mMessage);
        }
    }
    if (refusal) {
        setter.ResetPath(index);
        plugin.ShowMessage(*refusal, MessageType::Error);
    }
}

void ParametersManager::ShowModelInfo(const tq::ParameterCurrentValueGetter& getter, int32_t index) {
    const std::filesystem::path path = getter.GetFilePath(index);
    const std::string text =
        path.empty() ? fmt::format("Please import a ply file, add it to a composition and select in popup \"{}\" to "
                                   "apply a model.\n\nRender Info:\n{}",
                                   mDescriptions.at(static_cast<size_t>(index)).mLabel,
                                   GetPlugin().GetRenderDescription())
                     : ModelInfoText(path);
    GetPlugin().MessageBoxWaitResult(text, "Model Info");
}

std::string ParametersManager::ModelInfoText(const std::filesystem::path& path) {
    Plugin& plugin = GetPlugin();
    const auto cached = plugin.GetCachedModel(path, DisplaySettings());
    // A load that produced an asset but also recorded an error is still reported as a failure.
    if (!cached->mAsset || !cached->mError.empty()) {
        return fmt::format("Failed to load model \"{}\": {}", path.string(), cached->mError);
    }
    const bool scaled = plugin.ScaleBBox();
    // On DaVinci Resolve the factor is 1; elsewhere it is the global scale, so on a host with
    // scale 1000 a bound of -0.5 is shown as -500.
    const float factor = scaled ? static_cast<float>(plugin.GetGlobalScale()) : 1.0f;
    const std::string note =
        scaled ? fmt::format("\nNote: Splat positions were multiplied by {} to match the dimensions of the scene.",
                             factor)
               : std::string();
    const glm::vec3 min = cached->mAsset->mBoundsMin * factor;
    const glm::vec3 max = cached->mAsset->mBoundsMax * factor;
    return fmt::format(
        "Plugin Version: {}\nPath: \"{}\"\nSplats: {}\nVideo Memory: {}\n\nBBox Min: [{}, {}, {}]\nBBox Max: [{}, "
        "{}, {}]{}\n\nRender Info:\n{}",
        tq::GetVersionString(), path.string(), FormatSplatsCount(cached->mAsset->mSplatCount),
        GetBytesize(cached->GetApproxSize()), min.x, min.y, min.z, max.x, max.y, max.z, note,
        plugin.GetRenderDescription());
}

// Each dumped element's id is checked against its description, then renamed to the id at the same
// position in the first group. For a group starting at 80, description index 85 is renamed to
// description 5's id.
void ParametersManager::CopyGroup(int32_t group) {
    json values = GetPlugin().DumpParametersJson(group);
    for (json& element : values) {
        const tq::ParameterDescription& desc = GetDescriptionByNumId(element.at("id").get<int32_t>());
        if (desc.mValueType == tq::ParameterValueType::FilePath &&
            !tq::IsValidUTF8(element.at("value").get_ref<const std::string&>())) {
            GetPlugin().ShowMessage(
                fmt::format("Failed to copy model settings: the path of \"{}\" is not valid UTF-8 text and cannot "
                            "be copied.",
                            desc.mLabel),
                MessageType::Error);
            // Returning mid-loop leaves the clipboard untouched, because it is written only after
            // every element has passed.
            return;
        }
        element["id"] = mDescriptions.at(static_cast<size_t>(desc.mDescriptionIndex - group)).mNumId;
    }
    const std::string text = values.dump();
    tq::CopyToClipboard(tq::StrAsUTF8View(text));
}

json ParametersManager::IntoGroup(const json& pasted, int32_t group) const {
    json values = json::array();
    // A non-array input throws in get, and a missing "id" throws in at. Both happen before
    // anything loads, because loading only starts after this function returns.
    for (const json& element : pasted.get<std::vector<json>>()) {
        const std::optional<int32_t> id = PastedId(element.at("id"));
        if (!id || !HasParameterWithNumId(*id)) {
            continue;
        }
        const int32_t index = GetDescriptionByNumId(*id).mDescriptionIndex;
        // Only first-group positions are accepted; the value itself is passed through unchecked.
        if (index >= 0 && index < Index::kModelSize) {
            json renamed = element;
            // index is below kModelSize and group is a group start, so their sum stays inside the
            // model block.
            renamed["id"] = mDescriptions[static_cast<size_t>(index + group)].mNumId;
            values.push_back(std::move(renamed));
        }
    }
    return values;
}

void ParametersManager::PasteGroup(int32_t group) {
    const std::u8string text = tq::PasteFromClipboard();
    if (text.empty()) {
        GetPlugin().ShowMessage("Failed to get a text from the clipboard", MessageType::Error);
        return;
    }
    try {
        // Any json exception from parsing, renaming or loading is rethrown with the paste prefix.
        GetPlugin().LoadParametersJson(IntoGroup(json::parse(text), group));
    } catch (const json::exception& error) {
        TQ_THROW(1, fmt::format("Failed to paste model settings: {}", error.what()));
    }
}

void ParametersManager::ResetGroup(int32_t group) { GetPlugin().ApplyParametersDefaultValues(group); }

void ParametersManager::CreateNullObject(const tq::ParameterValueSetter&, int32_t) {}

void ParametersManager::UnlinkNullObject(const tq::ParameterValueSetter&, int32_t) {}

std::string ParametersManager::FormatSplatsCount(uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes before a digit when the number of digits still to come is a multiple of
        // three. With 12345, for example, the space goes before i = 2, giving "12 345"; 0 gives
        // "0".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ' ';
        }
        text += digits[i];
    }
    return text;
}

std::string ParametersManager::GetBytesize(uint64_t bytes) {
    if (bytes < 1000) {
        return fmt::format("{} B", bytes);
    }
    constexpr std::string_view kUnits[] = {"kB", "MB", "GB", "TB", "PB"};
    double divisor = 1000.0;
    size_t unit = 0;
    // The divisor grows while bytes reach the next unit, stopping at PB. For example, 1234567
    // stops at 1e6 and shows as "1.23 MB".
    while (unit + 1 < std::size(kUnits) && bytes >= divisor * 1000.0) {
        divisor *= 1000.0;
        ++unit;
    }
    return fmt::format("{:.3g} {}", static_cast<double>(bytes) / divisor, kUnits[unit]);
}
