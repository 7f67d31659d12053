#pragma once

#include "PluginBase/Parameters/ParametersManagerBase.h"

// The effect's parameters: its description and the handlers of its own parameters.
class ParametersManager : public tq::ParametersManagerBase {
public:
    std::string GetJsonDescription() const override;
};
