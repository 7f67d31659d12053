#pragma once

#include "PluginBase/Parameters/ParametersManagerBase.h"

// The effect's parameters: its description and the handlers of its own parameters.
class ParametersManager : public tq::ParametersManagerBase {
public:
    // The framework's rules, then the effect's.
    void UpdateUI(const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties) override;
    std::string GetJsonDescription() const override;
};
