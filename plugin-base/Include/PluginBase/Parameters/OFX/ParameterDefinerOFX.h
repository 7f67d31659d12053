#pragma once

#include <string>
#include <vector>

#include "PluginBase/Parameters/ParameterDefiner.h"
#include "openfx/OpenFX.h"

namespace tq {

class ParametersManagerBase;
class ParameterProperties;

// Declares the description's parameters and clips to the host during describe-in-context, all
// on the page "Main" in definition order, each in the innermost open group. Parameters start
// visible, enabled and labelled from the description; the instance's first UI update applies
// the handlers' state.
class ParameterDefinerOFX : public ParameterDefiner {
public:
    // Fetches the parameter set and defines the page "Main" and the clip "Output". Needs the
    // action context of describe-in-context. The initial properties are not declared to the host.
    ParameterDefinerOFX(const ParametersManagerBase& manager, const ParameterProperties& initialProperties,
                        double spatialMultiplier);

    void DefineSource(const ParameterDescription& desc) override;
    void DefineClip(const ParameterDescription& desc) override;
    void DefineGroupBegin(const ParameterDescription& desc) override;
    void DefineGroupEnd(const ParameterDescription& desc) override;
    void DefineIntSlider(const ParameterDescription& desc, int32_t validMin, int32_t validMax, int32_t displayMin,
                         int32_t displayMax) override;
    void DefineFloatSlider(const ParameterDescription& desc, double validMin, double validMax, double displayMin,
                           double displayMax, int32_t digits, double defaultValue) override;
    void DefineAngle(const ParameterDescription& desc, double validMin, double validMax,
                     double defaultValue) override;
    void DefineAngle3D(const ParameterDescription& desc) override;
    void DefineColor(const ParameterDescription& desc) override;
    void DefinePoint2(const ParameterDescription& desc, const glm::vec2& defaultValue) override;
    void DefinePoint3(const ParameterDescription& desc, const glm::vec3& defaultValue) override;
    void DefineButton(const ParameterDescription& desc, const std::string& label) override;
    void DefineCheckbox(const ParameterDescription& desc, const std::string& label) override;
    void DefineFilePath(const ParameterDescription& desc) override;
    void DefinePopup(const ParameterDescription& desc, const std::vector<std::string>& options) override;
    void DefineCamera3D(const ParameterDescription& desc) override;
    void DefineCustom(const ParameterDescription& desc, const ParameterCustomSettings& settings) override;

private:
    void DefineOutput();
    // The steps every parameter shares; returns its property set.
    OfxPropertySetHandle Define(const char* paramType, const ParameterDescription& desc);
    void SetClipComponents(OfxPropertySetHandle props);
    void SetParent(OfxPropertySetHandle props);
    void ApplyFlags(OfxPropertySetHandle props, const ParameterDescription& desc);
    void SetParameterType(OfxPropertySetHandle props, const ParameterDescription& desc);

    const ParametersManagerBase& mManager;
    const OfxPropertySuiteV1* mPropHost;
    const OfxParameterSuiteV1* mParamHost;
    const OfxImageEffectSuiteV1* mEffectHost;
    OfxParamSetHandle mParamSet = nullptr;
    OfxPropertySetHandle mPageProps = nullptr;
    int32_t mIndexInPage = 0;
    std::vector<std::string> mGroups;
    double mSpatialMultiplier;
};

}  // namespace tq
