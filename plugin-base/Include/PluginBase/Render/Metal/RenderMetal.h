#pragma once

#include <string>

#include "PluginBase/Render/Render.h"

namespace tq::render {

// The render object over every Metal device of the machine.
class RenderMetal final : public Render {
public:
    RenderMetal();
    ~RenderMetal() override;

    std::vector<std::string> GetCommonShaderDefines() const override;
    std::string GetDescription() const override;

private:
    void Init();
};

}  // namespace tq::render
