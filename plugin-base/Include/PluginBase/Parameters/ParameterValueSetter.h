/*
 * Declares the write side: Do* hooks that a host layer implements to write one parameter given its
 * description, and non-virtual Set* methods that take a description index. Every method is const,
 * so a handler that receives a const setter can still write values. Custom values are written as a
 * type name plus text.
 */
#pragma once

#include "PluginBase/Parameters/ParameterDescriptionGetter.h"
#include "PluginBase/Parameters/SpatialValues.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <filesystem>
#include <string>

namespace tq {

// Writes values by description index, undoing the scaling of reads. Parameters that are not
// defined in the host are left alone. Derived classes write one host parameter per call.
class ParameterValueSetter : public ParameterDescriptionGetter {
public:
    // Copies spatial into its own mSpatialValues, as the getters do.
    ParameterValueSetter(const ParametersManagerBase& manager, const SpatialValues& spatial)
        : ParameterDescriptionGetter(manager), mSpatialValues(spatial) {}
    virtual ~ParameterValueSetter() = default;

    virtual void DoSetInt(const ParameterDescription& desc, int32_t value) const = 0;
    virtual void DoSetDouble(const ParameterDescription& desc, double value) const = 0;
    virtual void DoSetVec2(const ParameterDescription& desc, const glm::vec2& value) const = 0;
    virtual void DoSetVec3(const ParameterDescription& desc, const glm::vec3& value) const = 0;
    virtual void DoSetBool(const ParameterDescription& desc, bool value) const = 0;
    virtual void DoSetPath(const ParameterDescription& desc,
                           const std::filesystem::path& value) const = 0;
    // Clearing a path has its own hook rather than going through SetPath with an empty path.
    virtual void DoResetPath(const ParameterDescription& desc) const = 0;
    virtual void DoSetEnumValue(const ParameterDescription& desc, int32_t value) const = 0;
    virtual void DoSetCustomString(const ParameterDescription& desc, const std::string& typeName,
                                   const std::string& text) const = 0;

    void SetInt(int index, int32_t value) const;
    void SetDouble(int index, double value) const;
    void SetRawDouble(int index, double value) const;
    void SetVec2(int index, const glm::vec2& value) const;
    void SetRawVec2(int index, const glm::vec2& value) const;
    void SetVec3(int index, const glm::vec3& value) const;
    void SetRawVec3(int index, const glm::vec3& value) const;
    // These two take the description itself, matching GetPoint3 and GetAngle3 on the read side.
    void SetPoint3(const ParameterDescription& desc, const glm::vec3& value) const;
    void SetAngle3(const ParameterDescription& desc, const glm::vec3& value) const;
    void SetBool(int index, bool value) const;
    void SetPath(int index, const std::filesystem::path& value) const;
    void ResetPath(int index) const;
    void SetEnumValue(int index, int32_t value) const;
    void SetCustomString(int index, const std::string& typeName, const std::string& text) const;

    // Writes a custom value as its type name and text.
    template <typename T>
    void SetCustom(int index, const T& value) const {
        // T must offer GetType and ToString, both convertible to std::string; CustomGetter parses
        // such text back through FromString.
        SetCustomString(index, value.GetType(), value.ToString());
    }

    const SpatialValues& GetSpatialValues() const { return mSpatialValues; }

protected:
    SpatialValues mSpatialValues;

private:
    // A private overload with a raw flag; because it takes three arguments, it never competes with
    // the public two-argument SetVec3 in overload resolution.
    void SetVec3(int index, const glm::vec3& value, bool raw) const;
};

}  // namespace tq
