#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/CustomBase.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <variant>

namespace tq {

using nlohmann::json;

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Reads what a freshly made instance holds: the defaults the parameters were declared with in
// the host, in the host layer's units. Reading them through the scaling of a setter's spatial
// values gives exactly what that setter must write to restore them.
class DeclaredDefaultsGetter : public ParameterCurrentValueGetter {
public:
    DeclaredDefaultsGetter(const ParametersManagerBase& manager, const SpatialValues& spatial)
        : ParameterCurrentValueGetter(manager, spatial), mDefaults(*manager.GetDefaultValuesGetter()) {}

    int32_t DoGetInt(const ParameterDescription& desc) const override { return mDefaults.DoGetInt(desc); }

    double DoGetDouble(const ParameterDescription& desc) const override {
        const double value = mDefaults.DoGetDouble(desc);
        if (desc.mControlType == ControlType::Angle) {
            return value * kRadiansPerDegree;
        }
        if (GetScalarSpatialComponents(desc)) {
            return value * GetSpatialDefinitionMultiplier(mManager.GetHostKind());
        }
        return value;
    }

    glm::vec2 DoGetVec2(const ParameterDescription& desc) const override { return mDefaults.DoGetVec2(desc); }

    glm::vec3 DoGetVec3(const ParameterDescription& desc) const override {
        switch (desc.mControlType) {
        case ControlType::Angle3D:
            return mDefaults.DoGetVec3(desc) * static_cast<float>(kRadiansPerDegree);
        case ControlType::Point3:
            // Declared in the host's orientation, as the default getter's Point3 read gives it.
            return mDefaults.GetPoint3(desc);
        default:
            return mDefaults.DoGetVec3(desc);
        }
    }

    bool DoGetBool(const ParameterDescription& desc) const override { return mDefaults.DoGetBool(desc); }
    std::filesystem::path DoGetFilePath(const ParameterDescription& desc) const override {
        return mDefaults.DoGetFilePath(desc);
    }
    int32_t DoGetEnumValue(const ParameterDescription& desc) const override {
        return mDefaults.DoGetEnumValue(desc);
    }
    std::string DoGetCustomString(const ParameterDescription& desc) const override {
        return mDefaults.DoGetCustomString(desc);
    }

private:
    const ParameterCurrentValueGetter& mDefaults;
};

using LoadedValue = std::variant<int32_t, double, glm::vec3, bool, std::filesystem::path, std::string>;

struct PendingWrite {
    int32_t index;
    ParameterValueType type;
    LoadedValue value;
};

// The text of a pasted custom value, refused unless its type's value can read it back (a type
// registered without a value class keeps any JSON).
std::string CheckedCustomText(const ParameterDescription& desc, const json& value) {
    std::string text = value.dump();
    const auto& settings = desc.GetSettings<ParameterCustomSettings>();
    if (settings.mMakeDefaultValue) {
        settings.mMakeDefaultValue()->FromString(text);
    }
    return text;
}

// An integer within int32, written with or without a zero fraction. A boolean or a fraction is
// refused with the library's type error, a number outside int32 with its range error, both
// naming the entry; any other JSON type fails with the library's own type error. Every integer
// that int32 holds converts to double exactly, and so does every bound of the test.
int32_t ReadInt32(const json& value, size_t entry, const char* key) {
    if (!value.is_number() && !value.is_boolean()) {
        return value.get<int32_t>();
    }
    const std::string refusal =
        fmt::format("Values entry {}: \"{}\" must be an integer from {} to {}, not {}", entry, key,
                    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value.dump());
    if (value.is_boolean() || std::trunc(value.get<double>()) != value.get<double>()) {
        throw json::type_error::create(302, refusal, &value);
    }
    const double number = value.get<double>();
    if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
        throw json::out_of_range::create(406, refusal, &value);
    }
    return static_cast<int32_t>(number);
}

// A number that stays finite once narrowed to the float the parameter is used as; checked
// before the narrowing, which is undefined for a value beyond the float range.
float ReadFiniteFloat(const json& value, size_t entry, const std::string& what) {
    const double number = value.get<double>();
    if (!(std::abs(number) <= std::numeric_limits<float>::max())) {
        throw json::out_of_range::create(
            406, fmt::format("Values entry {}: {} must be a finite number within the float range, not {}", entry, what,
                             value.dump()),
            &value);
    }
    return static_cast<float>(number);
}

LoadedValue ParseValue(const ParameterDescription& desc, const json& value, size_t entry) {
    switch (desc.mValueType) {
    case ParameterValueType::Int:
    case ParameterValueType::EnumValue:
        return ReadInt32(value, entry, "value");
    case ParameterValueType::Double:
        ReadFiniteFloat(value, entry, "\"value\"");
        return value.get<double>();
    case ParameterValueType::Vec3:
        return glm::vec3(ReadFiniteFloat(value.at(0), entry, "\"value\"[0]"),
                         ReadFiniteFloat(value.at(1), entry, "\"value\"[1]"),
                         ReadFiniteFloat(value.at(2), entry, "\"value\"[2]"));
    case ParameterValueType::Bool:
        return value.get<bool>();
    case ParameterValueType::FilePath: {
        const auto text = value.get<std::string>();
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    }
    case ParameterValueType::CustomString:
        return CheckedCustomText(desc, value);
    default:
        return {};
    }
}

bool IsWritten(ParameterValueType type) {
    switch (type) {
    case ParameterValueType::Int:
    case ParameterValueType::Double:
    case ParameterValueType::Vec3:
    case ParameterValueType::Bool:
    case ParameterValueType::FilePath:
    case ParameterValueType::EnumValue:
    case ParameterValueType::CustomString:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Visits the descriptions of a group (from its GroupBegin to the GroupEnd that closes it), or all
// of them for group -1. With definedOnly, parameters not defined in the host are passed over and
// not counted in the nesting; a group that is itself not defined has nothing to visit.
template <typename Visit>
void ParametersManagerBase::WalkRange(int32_t group, bool definedOnly, Visit&& visit) const {
    const size_t start = group == -1 ? 0 : static_cast<size_t>(group);
    if (group != -1 && definedOnly && mDescriptions.at(start).mParameterIndex == -1) {
        return;
    }
    int32_t depth = 0;
    for (size_t i = start; i < mDescriptions.size(); ++i) {
        const ParameterDescription& desc = mDescriptions[i];
        if (definedOnly && desc.mParameterIndex == -1) {
            continue;
        }
        if (desc.mControlType == ControlType::GroupEnd) {
            --depth;
            if (group != -1 && depth == 0) {
                return;
            }
        } else if (desc.mControlType == ControlType::GroupBegin) {
            ++depth;
        }
        visit(desc);
    }
}

json ParametersManagerBase::DumpJson(const ParameterCurrentValueGetter& getter, int32_t group) const {
    json values = json::array();
    WalkRange(group, true, [&](const ParameterDescription& desc) {
        const int32_t i = desc.mDescriptionIndex;
        json value;
        switch (desc.mValueType) {
        case ParameterValueType::Int:
            value = getter.GetInt(i);
            break;
        case ParameterValueType::Double:
            value = getter.GetDouble(i);
            break;
        case ParameterValueType::Vec3: {
            const glm::vec3 v = getter.GetRawVec3(i);
            value = json::array({v.x, v.y, v.z});
            break;
        }
        case ParameterValueType::Bool:
            value = getter.GetBool(i);
            break;
        case ParameterValueType::FilePath: {
            const auto text = getter.GetFilePath(i).u8string();
            value = std::string(text.begin(), text.end());
            break;
        }
        case ParameterValueType::EnumValue:
            value = getter.GetEnumValue(i);
            break;
        case ParameterValueType::CustomString:
            value = json::parse(getter.GetCustomString(i));
            break;
        default:
            return;
        }
        values.push_back(json{{"id", desc.mNumId}, {"value", std::move(value)}});
    });
    return values;
}

// Every element is checked and converted before the first write, so a bad input changes nothing.
void ParametersManagerBase::LoadJson(const ParameterValueSetter& setter, const json& values) const {
    if (values.is_null()) {
        return;
    }
    if (!values.is_array()) {
        throw json::type_error::create(
            305, fmt::format("cannot use operator[] with a numeric argument with {}", values.type_name()), &values);
    }
    std::vector<PendingWrite> writes;
    for (size_t entry = 0; entry < values.size(); ++entry) {
        const json& element = values[entry];
        const auto found = mNumIdToIndex.find(ReadInt32(element.at("id"), entry, "id"));
        if (found == mNumIdToIndex.end()) {
            continue;
        }
        const ParameterDescription& desc = mDescriptions.at(static_cast<size_t>(found->second));
        if (IsWritten(desc.mValueType)) {
            writes.push_back({found->second, desc.mValueType, ParseValue(desc, element.at("value"), entry)});
        }
    }
    for (const PendingWrite& write : writes) {
        switch (write.type) {
        case ParameterValueType::Int:
            setter.SetInt(write.index, std::get<int32_t>(write.value));
            break;
        case ParameterValueType::Double:
            setter.SetDouble(write.index, std::get<double>(write.value));
            break;
        case ParameterValueType::Vec3:
            setter.SetRawVec3(write.index, std::get<glm::vec3>(write.value));
            break;
        case ParameterValueType::Bool:
            setter.SetBool(write.index, std::get<bool>(write.value));
            break;
        case ParameterValueType::FilePath:
            setter.SetPath(write.index, std::get<std::filesystem::path>(write.value));
            break;
        case ParameterValueType::EnumValue:
            setter.SetEnumValue(write.index, std::get<int32_t>(write.value));
            break;
        case ParameterValueType::CustomString: {
            const auto& settings = mDescriptions[static_cast<size_t>(write.index)].GetSettings<ParameterCustomSettings>();
            setter.SetCustomString(write.index, settings.mCustomType, std::get<std::string>(write.value));
            break;
        }
        default:
            break;
        }
    }
}

// Leaves every parameter of the range at the default it was declared with in the host.
void ParametersManagerBase::ApplyDefaultValues(const ParameterValueSetter& setter, int32_t group) const {
    const DeclaredDefaultsGetter fresh(*this, setter.GetSpatialValues());
    WalkRange(group, false, [&](const ParameterDescription& desc) {
        if (desc.mParameterIndex == -1) {
            return;  // the setter writes nothing there; reading its default could only fail
        }
        const int32_t i = desc.mDescriptionIndex;
        switch (desc.mValueType) {
        case ParameterValueType::Int:
            setter.SetInt(i, fresh.GetInt(i));
            break;
        case ParameterValueType::Double:
            setter.SetDouble(i, fresh.GetDouble(i));
            break;
        case ParameterValueType::Vec3:
            setter.SetRawVec3(i, fresh.GetRawVec3(i));
            break;
        case ParameterValueType::Bool:
            setter.SetBool(i, fresh.GetBool(i));
            break;
        case ParameterValueType::FilePath:
            setter.ResetPath(i);
            break;
        case ParameterValueType::EnumValue:
            setter.SetEnumValue(i, fresh.GetEnumValue(i));
            break;
        case ParameterValueType::CustomString:
            setter.SetCustomString(i, desc.GetSettings<ParameterCustomSettings>().mCustomType,
                                   fresh.GetCustomString(i));
            break;
        default:
            break;
        }
    });
}

}  // namespace tq
