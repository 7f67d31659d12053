/*
 * Keeps one shader stage together with the library that supplied it.
 */
#pragma once

#include <string>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/Device.h"

// One stage of a registered program library.
class Shader {
public:
    Shader(tq::render::Device& device, const std::string& name, tq::render::ShaderType type);

    tq::render::Shader& Get() const noexcept { return *mShader; }

private:
    // Declared first so it exists when mShader is taken from it.
    tq::UniquePtr<tq::render::ShaderLibrary> mLibrary;
    tq::UniquePtr<tq::render::Shader> mShader;
};
