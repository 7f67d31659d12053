#pragma once

#include "PluginBase/PluginBase.h"

// The splat effect's plug-in object.
class Plugin : public tq::PluginBase {
public:
    tq::UniquePtr<tq::ParametersManagerBase> CreateParametersManager() override;
    RenderSettings GetRenderSettings() override;
};
