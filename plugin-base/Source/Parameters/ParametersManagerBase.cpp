/*
 * Builds the plugin's parameter descriptions from a JSON description and keeps the lookups and
 * handlers the rest of the plugin uses. Load parses the JSON, creates one ParameterDescription per
 * entry through LoadDesc and LoadSettings, and records defaults. Only after every entry is read
 * does it number the host parameters, because that step needs all Skip flags and split configs.
 * Custom control types and their interact editors must be registered before Load, as the
 * constructor does for Ramp and Gradient. Their post-load handlers register the change and UI
 * handlers that UpdateUI and ParameterChanged later dispatch.
 */
#include "PluginBase/Parameters/ParametersManagerBase.h"

#include "DescriptionEntry.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/GradientInteract.h"
#include "PluginBase/Parameters/Custom/ParameterIteractSettings.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParameterProperties.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/PluginBase.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

namespace tq {

using nlohmann::json;

namespace {

// Only these two hosts have a name that skipEditor lists can use; any other host gets none.
std::optional<std::string_view> EditorName(HostKind hostKind) {
    switch (hostKind) {
    case HostKind::DaVinciResolve:
        return "DaVinci";
    case HostKind::Nuke:
        return "Nuke";
    default:
        return std::nullopt;
    }
}

// True when a list item equals the text (a generic host has no name, so nothing equals it).
bool Names(std::string_view item, std::optional<std::string_view> hostName) {
    return hostName && item == *hostName;
}

// "skipEditor": a leading "!" negates an item; the list matches when no negated item names the
// host and either a positive item does or there is no positive item at all.
bool SkipEditorMatches(const json& list, HostKind hostKind) {
    const auto hostName = EditorName(hostKind);
    bool negatedNamesHost = false;
    bool positiveNamesHost = false;
    bool hasPositive = false;
    entry::ForEachItem(list, [&](const json& item) {
        const auto text = item.get<std::string>();
        // An empty text cannot carry a "!", so it counts as a positive item that names no host.
        if (!text.empty() && text.front() == '!') {
            negatedNamesHost = negatedNamesHost || Names(std::string_view(text).substr(1), hostName);
        } else {
            hasPositive = true;
            positiveNamesHost = positiveNamesHost || Names(text, hostName);
        }
        return true;
    });
    // Examples: ["!Nuke"] matches on DaVinci, where it has no positive item, but not on Nuke;
    // ["Nuke"] matches only on Nuke. A generic host matches only lists with no positive item,
    // because no item can name it.
    return !negatedNamesHost && (positiveNamesHost || !hasPositive);
}

// True when the list holds the text; read up to its first occurrence.
bool ListContains(const json& list, std::string_view text) {
    bool found = false;
    entry::ForEachItem(list, [&](const json& item) {
        found = item.get<std::string>() == text;
        return !found;
    });
    return found;
}

}  // namespace

namespace {

// A companion's description index, written as a plain integer.
int32_t IndexSetting(const json& entryJson, const char* key, const ParameterDescription& desc) {
    // A missing key throws through entry::Required, and the error reports the description's
    // position.
    return entry::Required(entryJson, key, desc.mDescriptionIndex).get<int32_t>();
}

ParameterInteractInfo PanelInfo(ParameterInteractInfo info, int32_t height) {
    // Panel editors get a fixed width of 150 and the caller's height, and are not created by the
    // interacts manager.
    info.mWidth = 150;
    info.mHeight = height;
    info.mCreateInInteractsManager = false;
    return info;
}

// Without a colour picker a Gradient's active key is coloured through its companion Color
// parameter: its changes recolour the key, and it is shown and enabled with the editor.
void RegisterGradientColorHandlers(ParametersManagerBase& manager, const ParameterDescription& desc,
                                   const json& entryJson) {
    const int32_t gradientIndex = desc.mDescriptionIndex;
    // Both indices are read before the colour-picker check, so a Gradient entry missing either key
    // fails at load on every host.
    const int32_t colorIndex = IndexSetting(entryJson, "colorIndex", desc);
    const int32_t showControlIndex = IndexSetting(entryJson, "showControlIndex", desc);
    if (GetPluginBase().HasColorPicker()) {
        return;
    }
    // The handler is registered under colorIndex, and only one handler is allowed per index. A
    // second Gradient that shares the same Color parameter would therefore throw in
    // RegisterParameterChangedHandler.
    manager.RegisterParameterChangedHandler(
        colorIndex, [gradientIndex, colorIndex](const ParameterCurrentValueGetter& getter,
                                                const ParameterValueSetter& setter, int32_t) {
            GradientInteract::OnColorChanged(getter, setter, gradientIndex, colorIndex);
        });
    manager.AddUpdateUIHandler([gradientIndex, colorIndex, showControlIndex](const ParameterCurrentValueGetter& getter,
                                                                             ParameterProperties& properties) {
        GradientInteract::OnUpdateColorUI(getter, properties, gradientIndex, colorIndex, showControlIndex);
    });
}

}  // namespace

// The two custom types, each with its overlay editor.
ParametersManagerBase::ParametersManagerBase() {
    // Each CustomParameterInfo holds an interact-info factory, a settings factory and an optional
    // post-load handler. Ramp has no post-load handler; Gradient uses one to wire its companion
    // Color handlers.
    RegisterCustomParameter("Ramp", {[](const ParameterDescription& desc, const json& entryJson) {
                                         return PanelInfo(
                                             MakeInteractInfo<Ramp>(IndexSetting(entryJson, "showControlIndex", desc)),
                                             140);
                                     },
                                     [](const ParameterDescription&, const json&) {
                                         return MakeParameterCustomSettings<Ramp>("Ramp");
                                     },
                                     nullptr});
    // A Gradient panel is 50 high against the Ramp's 140, and it also takes its colour parameter's
    // index.
    RegisterCustomParameter("Gradient", {[](const ParameterDescription& desc, const json& entryJson) {
                                             const int32_t colorIndex = IndexSetting(entryJson, "colorIndex", desc);
                                             return PanelInfo(MakeInteractInfo<Gradient>(
                                                                  colorIndex,
                                                                  IndexSetting(entryJson, "showControlIndex", desc)),
                                                              50);
                                         },
                                         [](const ParameterDescription&, const json&) {
                                             return MakeParameterCustomSettings<Gradient>("Gradient");
                                         },
                                         &RegisterGradientColorHandlers});
}

ParametersManagerBase::~ParametersManagerBase() = default;

void ParametersManagerBase::Init() {
    // Loads for the host the plugin runs in; Load can also be called directly with another host
    // kind.
    Load(GetPluginHostKind());
}

void ParametersManagerBase::Load(HostKind hostKind) {
    mHostKind = hostKind;
    // Exceptions are on and comments are not allowed, so malformed JSON throws from json::parse
    // before the "parameters" check runs.
    const json root = json::parse(GetJsonDescription(), nullptr, true, false);
    if (!root.is_object() || !root.contains("parameters")) {
        TQ_THROW(1, "Failed to find the key \"parameters\" in the parameter description");
    }
    const json& parameters = root["parameters"];
    auto defaults = MakeUnique<ParameterDefaultValueGetter>(*this);
    // Reserving up front keeps the vector from reallocating while entries are added.
    mDescriptions.reserve(parameters.size());
    int32_t position = 0;
    entry::ForEachItem(parameters, [&](const json& entryJson) {
        // Positions count from 0 in list order and become each description's mDescriptionIndex.
        ParameterDescription& desc = mDescriptions.emplace_back();
        LoadDesc(hostKind, desc, entryJson, position++);
        // Defaults go into a local getter that becomes visible through GetDefaultValuesGetter only
        // at the end of Load.
        RecordDefault(*defaults, desc, entryJson);
        return true;
    });
    // Numbering waits until every description, with its Skip flag and config, exists.
    NumberHostParameters();
    mDefaultValuesGetter = std::move(defaults);
    // The packer receives the whole parsed root, not just the parameters list.
    mPacker = MakeUnique<ParameterPacker>(*this, root);
}

void ParametersManagerBase::LoadDesc(HostKind hostKind, ParameterDescription& desc, const json& entryJson,
                                     int32_t position) {
    // A missing required field throws with the entry's position. The value type follows from the
    // control type.
    desc.mControlType = GetControlTypeFromString(entry::Required(entryJson, "control", position).get<std::string>());
    desc.mValueType = GetValueType(desc.mControlType);
    desc.mNumId = entry::Required(entryJson, "uniqueID", position).get<int32_t>();
    // The string id is the numeric id in decimal; for example, uniqueID 42 gives "42".
    desc.mStrId = fmt::format("{}", desc.mNumId);
    desc.mLabel = entry::Required(entryJson, "fullName", position).get<std::string>();
    desc.mHint = entry::Required(entryJson, "hint", position).get<std::string>();
    desc.mScriptName = entry::Required(entryJson, "scriptName", position).get<std::string>();
    // Sub-descriptions of a Point3 or Angle3D are loaded through this same method with the
    // parent's position, so they share its mDescriptionIndex.
    desc.mDescriptionIndex = position;

    // emplace keeps the first entry for a key. The parent registers its ids before LoadSettings
    // loads its sub-descriptions, so sub-control ids map to the parent's position. A duplicated
    // uniqueID also keeps pointing at the earlier entry.
    mNumIdToIndex.emplace(desc.mNumId, position);
    mStrIdToIndex.emplace(desc.mStrId, position);

    if (entry::Has(entryJson, "flags")) {
        // A flags list replaces any flags already on the description.
        desc.mFlags.clear();
        entry::ForEachItem(entryJson["flags"], [&](const json& item) {
            desc.mFlags.push_back(GetParameterFlagFromString(item.get<std::string>()));
            return true;
        });
    }
    if (entry::Has(entryJson, "extra")) {
        // The extra object is kept as compact JSON text.
        desc.mExtra = entryJson["extra"].dump(0);
    }
    // Any of the three skip lists can set Skip, and AddFlagOnce keeps the flag from being added
    // twice when several lists match.
    if (entry::Has(entryJson, "skipAPI") && ListContains(entryJson["skipAPI"], "OpenFX")) {
        desc.AddFlagOnce(ParameterDefinitionFlag::Skip);
    }
    if (entry::Has(entryJson, "skipEditor") && SkipEditorMatches(entryJson["skipEditor"], hostKind)) {
        desc.AddFlagOnce(ParameterDefinitionFlag::Skip);
    }
    if (entry::Has(entryJson, "skipConfigs") && ListContains(entryJson["skipConfigs"], "Release")) {
        desc.AddFlagOnce(ParameterDefinitionFlag::Skip);
    }
    LoadSettings(hostKind, desc, entryJson, position);
}

void ParametersManagerBase::LoadSettings(HostKind hostKind, ParameterDescription& desc,
                                         const json& entryJson, int32_t position) {
    // These bounds are used when validMin or validMax is absent, and span the full finite double
    // range.
    constexpr double kLowest = -1.7976931348623157e308;
    constexpr double kHighest = 1.7976931348623157e308;
    switch (desc.mControlType) {
    case ControlType::Button:
    case ControlType::Checkbox: {
        auto settings = MakeUnique<ParameterButtonCheckboxSettings>();
        // Button and Checkbox share the same settings type; the label defaults to empty.
        settings->mLabel = entry::OptionalValue<std::string>(entryJson, "label", position, "");
        desc.mSettings = std::move(settings);
        break;
    }
    case ControlType::IntSlider: {
        auto settings = MakeUnique<ParameterIntSliderSettings>();
        settings->mValidMin = entry::OptionalValue<int32_t>(entryJson, "validMin", position, INT32_MIN);
        settings->mValidMax = entry::OptionalValue<int32_t>(entryJson, "validMax", position, INT32_MAX);
        // The display range is required, while the valid range defaults to the full int32 range.
        settings->mDisplayMin = entry::RequiredValue<int32_t>(entryJson, "displayMin", position);
        settings->mDisplayMax = entry::RequiredValue<int32_t>(entryJson, "displayMax", position);
        desc.mSettings = std::move(settings);
        break;
    }
    case ControlType::FloatSlider: {
        auto settings = MakeUnique<ParameterFloatSliderSettings>();
        settings->mValidMin = entry::OptionalValue<double>(entryJson, "validMin", position, kLowest);
        settings->mValidMax = entry::OptionalValue<double>(entryJson, "validMax", position, kHighest);
        settings->mDisplayMin = entry::RequiredValue<double>(entryJson, "displayMin", position);
        settings->mDisplayMax = entry::RequiredValue<double>(entryJson, "displayMax", position);
        // The precision key must be present; a null value gives 1.
        settings->mPrecision = entry::Required(entryJson, "precision", position).is_null()
                                   ? 1
                                   : entry::ValueOf(entryJson, "precision", position).get<int32_t>();
        desc.mSettings = std::move(settings);
        break;
    }
    case ControlType::Angle: {
        auto settings = MakeUnique<ParameterAngleSettings>();
        settings->mValidMin = entry::OptionalValue<double>(entryJson, "validMin", position, kLowest);
        settings->mValidMax = entry::OptionalValue<double>(entryJson, "validMax", position, kHighest);
        desc.mSettings = std::move(settings);
        break;
    }
    case ControlType::Angle3D: {
        auto settings = MakeUnique<ParameterAngle3DSettings>();
        // Each axis is a full description entry, loaded recursively with the parent's position.
        LoadDesc(hostKind, settings->mXDesc, entry::Required(entryJson, "xControl", position), position);
        LoadDesc(hostKind, settings->mYDesc, entry::Required(entryJson, "yControl", position), position);
        LoadDesc(hostKind, settings->mZDesc, entry::Required(entryJson, "zControl", position), position);
        // Nuke keeps one Vec3 parameter (config 0), while other hosts split it into three doubles
        // (config 1). The setters and NumberHostParameters branch on this value.
        settings->mConfig = hostKind == HostKind::Nuke ? 0 : 1;
        desc.mSettings = std::move(settings);
        break;
    }
    case ControlType::Point3: {
        auto settings = MakeUnique<ParameterPoint3Settings>();
        LoadDesc(hostKind, settings->mXYDesc, entry::Required(entryJson, "xyControl", position), position);
        LoadDesc(hostKind, settings->mZDesc, entry::Required(entryJson, "zControl", position), position);
        // Point3 always loads as one Vec3 parameter. The setter and numbering handle config 1, but
        // it is never chosen here.
        settings->mConfig = 0;
        desc.mSettings = std::move(settings);
        break;
    }
    case ControlType::Popup: {
        auto settings = MakeUnique<ParameterPopupSettings>();
        // Called only for its check, so a missing enum throws before any options are read.
        entry::Required(entryJson, "enum", position);
        entry::ForEachItem(entry::ValueOf(entryJson, "enum", position), [&](const json& item) {
            settings->mOptions.push_back(item.get<std::string>());
            return true;
        });
        desc.mSettings = std::move(settings);
        break;
    }
    case ControlType::Custom: {
        const auto typeName = entry::Required(entryJson, "valueType", position).get<std::string>();
        const auto found = mCustomParameters.find(typeName);
        if (found == mCustomParameters.end()) {
            // An unknown custom type throws, which is why RegisterCustomParameter must run before
            // Load.
            TQ_THROW_FOR("LoadDesc", 1, fmt::format("Failed to find custom parameter of type \"{}\"", typeName));
        }
        const CustomParameterInfo& info = found->second;
        // The interact factory and the post-load handler are optional, but the settings factory is
        // always called and must be set.
        if (info.mInteractInfoFactory) {
            desc.mInteractInfo = info.mInteractInfoFactory(desc, entryJson);
        }
        desc.mSettings = info.mCustomSettingsFactory(desc, entryJson);
        if (info.mPostLoadHandler) {
            // Runs after the settings are stored, and receives the manager so it can register
            // handlers for this description.
            info.mPostLoadHandler(*this, desc, entryJson);
        }
        break;
    }
    default:
        break;
    }
}

void ParametersManagerBase::RecordDefault(ParameterDefaultValueGetter& defaults,
                                          const ParameterDescription& desc, const json& entryJson) const {
    // Defaults are keyed by description index, and the same index labels any errors.
    const int32_t index = desc.mDescriptionIndex;
    const auto number = [&](const char* key) {
        // Reads a double and narrows it to float, so Color, Point2 and Point3 defaults are floats;
        // a missing key gives 0.
        return static_cast<float>(entry::OptionalValue<double>(entryJson, key, index, 0.0));
    };
    switch (desc.mControlType) {
    case ControlType::IntSlider:
        defaults.SetDefaultInt(index, entry::OptionalValue<int32_t>(entryJson, "default", index, 0));
        break;
    case ControlType::FloatSlider:
    case ControlType::Angle:
        defaults.SetDefaultDouble(index, entry::OptionalValue<double>(entryJson, "default", index, 0.0));
        break;
    case ControlType::Angle3D:
        // Angle3D reads its components as float directly rather than through the number helper.
        defaults.SetDefaultVec3(index, glm::vec3(entry::OptionalValue<float>(entryJson, "defaultX", index, 0.0f),
                                                 entry::OptionalValue<float>(entryJson, "defaultY", index, 0.0f),
                                                 entry::OptionalValue<float>(entryJson, "defaultZ", index, 0.0f)));
        break;
    case ControlType::Color:
        defaults.SetDefaultVec3(index, glm::vec3(number("defaultRed"), number("defaultGreen"), number("defaultBlue")));
        break;
    case ControlType::Point2:
        defaults.SetDefaultVec2(index, glm::vec2(number("defaultX"), number("defaultY")));
        break;
    case ControlType::Point3:
        // When defaultCameraOffset is set, the XYZ defaults are ignored and zero is used.
        if (entry::OptionalValue<bool>(entryJson, "defaultCameraOffset", index, false)) {
            defaults.SetDefaultVec3(index, glm::vec3(0.0f));
        } else {
            defaults.SetDefaultVec3(index, glm::vec3(number("defaultX"), number("defaultY"), number("defaultZ")));
        }
        break;
    case ControlType::Checkbox:
        defaults.SetDefaultBool(index, entry::OptionalValue<bool>(entryJson, "default", index, false));
        break;
    case ControlType::Popup:
        defaults.SetDefaultEnumValue(index, entry::OptionalValue<int32_t>(entryJson, "default", index, 0));
        break;
    case ControlType::Custom:
        // The custom default must exist and is stored as its JSON text; for example, 0.5 becomes
        // the string "0.5".
        defaults.SetDefaultCustomString(index, entry::Required(entryJson, "default", index).dump());
        break;
    // Other controls, such as Button, get no recorded default.
    default:
        break;
    }
}

// Host parameter indices run over the defined records in list order; a split Point3 or Angle3D
// numbers its sub-descriptions and takes the first of their indices.
void ParametersManagerBase::NumberHostParameters() {
    // Skipped descriptions are not numbered and take no host slot.
    mParameterCount = 0;
    for (ParameterDescription& desc : mDescriptions) {
        if (desc.HasFlag(ParameterDefinitionFlag::Skip)) {
            continue;
        }
        std::vector<ParameterDescription*> parts;
        int32_t config = 0;
        if (desc.mControlType == ControlType::Angle3D) {
            auto& settings = desc.GetSettings<ParameterAngle3DSettings>();
            config = settings.mConfig;
            parts = {&settings.mXDesc, &settings.mYDesc, &settings.mZDesc};
        } else if (desc.mControlType == ControlType::Point3) {
            auto& settings = desc.GetSettings<ParameterPoint3Settings>();
            config = settings.mConfig;
            parts = {&settings.mXYDesc, &settings.mZDesc};
        }
        // Config 0 also covers plain controls, because config stays 0 unless the control is a
        // split type.
        if (config == 0) {
            EnterParameterIndex(mParameterCount, desc.mDescriptionIndex);
            // AssignParameterIndex returns the next free index, which becomes the running count.
            mParameterCount = desc.AssignParameterIndex(mParameterCount);
        } else if (config == 1) {
            // A split control has no host parameter of its own and records the index of its first
            // part. For example, an Angle3D reached at count 5 gets 5, and its X, Y and Z parts
            // take indices from 5 upward.
            desc.mParameterIndex = mParameterCount;
            for (ParameterDescription* part : parts) {
                // Each part's starting index maps back to the parent description, so looking up
                // any axis by host index returns the whole control.
                EnterParameterIndex(mParameterCount, desc.mDescriptionIndex);
                mParameterCount = part->AssignParameterIndex(mParameterCount);
            }
        }
    }
}

void ParametersManagerBase::EnterParameterIndex(int32_t parameterIndex, int32_t descriptionIndex) {
    // emplace keeps the first mapping if an index repeats.
    mParameterIndexToIndex.emplace(parameterIndex, descriptionIndex);
}

void ParametersManagerBase::RegisterCustomParameter(const std::string& name, CustomParameterInfo info) {
    // Assignment replaces any earlier registration under the same name.
    mCustomParameters[name] = std::move(info);
}

void ParametersManagerBase::RegisterParameterChangedHandler(int32_t index, ParameterChangedHandler handler) {
    // Only one handler is allowed per description index; a second registration throws.
    if (mParameterChangedHandlers.contains(index)) {
        TQ_THROW(1, fmt::format("UpdateUI handler for parameter {} already registered", index));
    }
    mParameterChangedHandlers.emplace(index, std::move(handler));
}

void ParametersManagerBase::AddUpdateUIHandler(UpdateUIHandler handler) {
    // UpdateUI runs the handlers in the order they were registered.
    mUpdateUIHandlers.push_back(std::move(handler));
}

void ParametersManagerBase::UpdateUI(const ParameterCurrentValueGetter& getter, ParameterProperties& properties) {
    for (const auto& handler : mUpdateUIHandlers) {
        handler(getter, properties);
    }
}

void ParametersManagerBase::ParameterChanged(const ParameterCurrentValueGetter& getter,
                                             const ParameterValueSetter& setter, int32_t index) {
    // An index with no handler is ignored.
    const auto found = mParameterChangedHandlers.find(index);
    if (found != mParameterChangedHandlers.end()) {
        found->second(getter, setter, index);
    }
}

const ParameterCurrentValueGetter* ParametersManagerBase::GetDefaultValuesGetter() const {
    return mDefaultValuesGetter.get();
}

UniquePtr<ParameterInitialProperties> ParametersManagerBase::MakeInitialProperties() {
    auto properties = MakeUnique<ParameterInitialProperties>(*this);
    // Runs every UI handler against the defaults, so Load must have finished first.
    UpdateUI(*GetDefaultValuesGetter(), *properties);
    return properties;
}

bool ParametersManagerBase::HasParameterWithNumId(int32_t numId) const {
    return mNumIdToIndex.contains(numId);
}

const ParameterDescription& ParametersManagerBase::GetDescriptionByNumId(int32_t numId) const {
    const auto found = mNumIdToIndex.find(numId);
    if (found == mNumIdToIndex.end()) {
        // Unlike the string-id and parameter-index lookups, a missing numeric id throws instead of
        // returning null.
        TQ_THROW(1, fmt::format("Failed to find a parameter description by a parameter numeric id {}", numId));
    }
    const int32_t index = found->second;
    if (index < 0 || static_cast<size_t>(index) >= mDescriptions.size()) {
        TQ_THROW(1, fmt::format("Unexpected parameter index {}", index));
    }
    return mDescriptions[static_cast<size_t>(index)];
}

namespace {

template <typename Map, typename Key>
const ParameterDescription* FindDescription(const Map& map, const Key& key,
                                            const std::vector<ParameterDescription>& descriptions) {
    const auto found = map.find(key);
    // A missing key, or an index outside mDescriptions, gives null.
    if (found == map.end() || found->second < 0 || static_cast<size_t>(found->second) >= descriptions.size()) {
        return nullptr;
    }
    return &descriptions[static_cast<size_t>(found->second)];
}

}  // namespace

const ParameterDescription* ParametersManagerBase::GetDescriptionByStrId(const char* strId) const {
    // Builds a std::string from strId, so strId must not be null.
    return FindDescription(mStrIdToIndex, std::string(strId), mDescriptions);
}

const ParameterDescription* ParametersManagerBase::GetDescriptionByParameterIndex(int32_t parameterIndex) const {
    return FindDescription(mParameterIndexToIndex, parameterIndex, mDescriptions);
}

}  // namespace tq
