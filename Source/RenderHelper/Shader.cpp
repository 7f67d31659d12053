/*
 * Loads the named library and takes the shader of the requested stage.
 */
#include "RenderHelper/Shader.h"

Shader::Shader(tq::render::Device& device, const std::string& name, tq::render::ShaderType type)
    : mLibrary(device.CreateShaderLibraryWithName(name)), mShader(mLibrary->GetShader(type)) {}
