#pragma once

// Values and properties of parameters through the host's OpenFX suites. Only the per-type
// operations live here; scaling and composition stay in the base classes. Angles are degrees
// in the host and radians here. Every object refers to the instance's handle table and lives
// for one action.

#include "PluginBase/Parameters/OFX/ParametersInstanceDataOFX.h"
#include "PluginBase/Parameters/ParameterProperties.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"
#include "openfx/OpenFX.h"

namespace tq {

class ParameterCurrentValueGetterOFX : public ParameterCurrentValueGetter {
public:
    ParameterCurrentValueGetterOFX(const ParametersManagerBase& manager, const SpatialValues& spatial,
                                   const ParametersInstanceDataOFX& instanceData);

    int32_t DoGetInt(const ParameterDescription& desc) const override;
    double DoGetDouble(const ParameterDescription& desc) const override;
    glm::vec2 DoGetVec2(const ParameterDescription& desc) const override;
    glm::vec3 DoGetVec3(const ParameterDescription& desc) const override;
    bool DoGetBool(const ParameterDescription& desc) const override;
    std::filesystem::path DoGetFilePath(const ParameterDescription& desc) const override;
    int32_t DoGetEnumValue(const ParameterDescription& desc) const override;
    std::string DoGetCustomString(const ParameterDescription& desc) const override;

    // The parameter handle at the description's host index; std::out_of_range outside the table.
    OfxParamHandle GetHandle(const ParameterDescription& desc) const;

private:
    int GetHostInt(const ParameterDescription& desc) const;
    const char* GetHostText(const ParameterDescription& desc) const;

    const OfxParameterSuiteV1& mParameterSuite;
    const ParametersInstanceDataOFX& mInstanceData;
};

class ParameterTemporalValueGetterOFX : public ParameterTemporalValueGetter {
public:
    ParameterTemporalValueGetterOFX(const ParametersManagerBase& manager, const SpatialValues& spatial,
                                    const ParametersInstanceDataOFX& instanceData);

    int32_t DoGetInt(const ParameterDescription& desc, const double& time) const override;
    double DoGetDouble(const ParameterDescription& desc, const double& time) const override;
    glm::vec2 DoGetVec2(const ParameterDescription& desc, const double& time) const override;
    glm::vec3 DoGetVec3(const ParameterDescription& desc, const double& time) const override;
    bool DoGetBool(const ParameterDescription& desc, const double& time) const override;
    std::filesystem::path DoGetFilePath(const ParameterDescription& desc, const double& time) const override;
    int32_t DoGetEnumValue(const ParameterDescription& desc, const double& time) const override;
    std::string DoGetCustomString(const ParameterDescription& desc, const double& time) const override;

    OfxParamHandle GetHandle(const ParameterDescription& desc) const;
    OfxParamHandle GetHandleAtInd(int hostIndex) const;

private:
    int GetHostInt(const ParameterDescription& desc, double time) const;
    const char* GetHostText(const ParameterDescription& desc, double time) const;

    const OfxParameterSuiteV1& mParameterSuite;
    const ParametersInstanceDataOFX& mInstanceData;
};

class ParameterValueSetterOFX : public ParameterValueSetter {
public:
    ParameterValueSetterOFX(const ParametersManagerBase& manager, const SpatialValues& spatial,
                            const ParametersInstanceDataOFX& instanceData);

    void DoSetInt(const ParameterDescription& desc, int32_t value) const override;
    void DoSetDouble(const ParameterDescription& desc, double value) const override;
    void DoSetVec2(const ParameterDescription& desc, const glm::vec2& value) const override;
    void DoSetVec3(const ParameterDescription& desc, const glm::vec3& value) const override;
    void DoSetBool(const ParameterDescription& desc, bool value) const override;
    void DoSetPath(const ParameterDescription& desc, const std::filesystem::path& value) const override;
    void DoResetPath(const ParameterDescription& desc) const override;
    void DoSetEnumValue(const ParameterDescription& desc, int32_t value) const override;
    void DoSetCustomString(const ParameterDescription& desc, const std::string& typeName,
                           const std::string& text) const override;

    OfxParamHandle GetHandle(const ParameterDescription& desc) const;

private:
    void SetText(const ParameterDescription& desc, const char* text, const char* failure) const;

    const ParametersInstanceDataOFX& mInstanceData;
    const OfxParameterSuiteV1* mParamHost;
};

// Secret, enabled and label of the instance's parameters. Groups have no entry in the table:
// they read visible, enabled and unlabelled, and writes to them do nothing.
class ParameterPropertiesOFX : public ParameterProperties {
public:
    // Needs the action context of the running action.
    ParameterPropertiesOFX(const ParametersManagerBase& manager, ParametersInstanceDataOFX& instanceData);

    bool DoIsVisible(const ParameterDescription& desc) const override;
    void DoShow(const ParameterDescription& desc, bool visible) override;
    bool DoIsEnabled(const ParameterDescription& desc) const override;
    void DoEnable(const ParameterDescription& desc, bool enabled) override;
    std::string DoGetLabel(const ParameterDescription& desc) const override;
    void DoSetLabel(const ParameterDescription& desc, std::string_view label) override;

    // The entry's property set; null for a GroupEnd and, when asked, for clips.
    OfxPropertySetHandle GetPropertySet(const ParameterDescription& desc, bool skipClips) const;

private:
    ParametersInstanceDataOFX& mInstanceData;
    const OfxPropertySuiteV1* mPropHost;
    const OfxImageEffectSuiteV1* mEffectHost;
    OfxParamSetHandle mParamSet = nullptr;
};

}  // namespace tq
