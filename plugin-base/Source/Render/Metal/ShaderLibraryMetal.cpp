/*
 * Provides three ways to get Metal shaders: from precompiled embedded library bytes, from HLSL
 * source text with per-stage compile options, and from HLSL files named in the render's shader
 * descriptions. Both HLSL paths compile with the render's DX compiler, and
 * MakeShaderWithSPIRVBytecode then turns that bytecode into Metal Shading Language, compiles it on
 * the device and looks up the entry point. Each path ends in a ShaderMetal wrapping one Metal
 * function, and a failed lookup or compile throws.
 */
#include "PluginBase/Render/Metal/ShaderLibraryMetal.h"

#include <vector>

#include <fmt/format.h>
#include <mtl/Device.h>
#include <mtl/Error.h>

#include "Render/DownCastDefinition.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/Render/ShaderConversion.h"

namespace tq::render {

ShaderLibraryFromEmbeddedDataMetal::ShaderLibraryFromEmbeddedDataMetal(DeviceMetal& device,
                                                                       const std::string& name,
                                                                       const EmbeddedShaderData& data)
    : ShaderLibrary(name), mDevice(device), mData(data) {
    // The device copies the bytes, as wrapping them in dispatch data with the default
    // destructor does.
    mtl::Ref<mtl::Error> error;
    // The library is loaded once here, so a bad blob fails at construction; GetShader afterwards
    // only looks up functions in it by the entry names kept in mData.
    mLibrary = device.GetDevice().newLibraryWithData(data.mData, static_cast<mtl::UInteger>(data.mSize), &error);
    if (!mLibrary) {
        TQ_THROW(1, fmt::format("Failed to load Metal shader with error: {}",
                                error ? error->localizedDescription() : std::string()));
    }
    mLibrary->setLabel(name);
}

// Maps a stage to the entry point name stored in the embedded data; a value outside the three
// stages leaves the switch and throws.
std::string_view ShaderLibraryFromEmbeddedDataMetal::GetFunctionName(ShaderType type) const {
    switch (type) {
    case ShaderType::Vertex:
        return mData.mVertexEntry;
    case ShaderType::Pixel:
        return mData.mPixelEntry;
    case ShaderType::Compute:
        return mData.mComputeEntry;
    }
    TQ_THROW(1, fmt::format("Unexpected shader type of {}", static_cast<int32_t>(type)));
}

UniquePtr<Shader> ShaderLibraryFromEmbeddedDataMetal::GetShader(ShaderType type) {
    const std::string_view name = GetFunctionName(type);
    // Each call creates a new function object and a new ShaderMetal; the library itself is not
    // changed.
    mtl::Ref<mtl::Function> function = mLibrary->newFunctionWithName(name);
    if (!function) {
        TQ_THROW(1, fmt::format("Failed to get function {}", name));
    }
    return MakeUnique<ShaderMetal>(std::move(function));
}

namespace {

// The stage prefix of a compile target.
const char* TargetPrefix(ShaderType type) {
    switch (type) {
    case ShaderType::Vertex:
        return "vs_";
    case ShaderType::Pixel:
        return "ps_";
    case ShaderType::Compute:
        return "cs_";
    }
    TQ_THROW(1, fmt::format("Failed to get target prefix for shader type {}", static_cast<int32_t>(type)));
}

// The stage array is indexed by the enum value, so stage order in the description must follow
// ShaderType; an index outside the array throws.
const ShaderLibraryDescription::Stage& DescriptionStage(const ShaderLibraryDescription& description,
                                                        ShaderType type) {
    const auto index = static_cast<int32_t>(type);
    if (index < 0 || index >= static_cast<int32_t>(description.mStages.size())) {
        TQ_THROW(1, fmt::format("Failed to get shader description of type {}", index));
    }
    return description.mStages[static_cast<size_t>(index)];
}

}  // namespace

ShaderLibraryFromHLSLSourceMetal::ShaderLibraryFromHLSLSourceMetal(DeviceMetal& device, const std::string& name,
                                                                   std::string source,
                                                                   ShaderCompileOptionsMap options)
    : ShaderLibrary(name), mDevice(device), mSource(std::move(source)), mOptions(std::move(options)) {}

UniquePtr<Shader> ShaderLibraryFromHLSLSourceMetal::GetShader(ShaderType type) {
    // Only stages with an entry in the options map can be built; any other stage throws, naming
    // the stage value and the library.
    const auto found = mOptions.find(type);
    if (found == mOptions.end()) {
        TQ_THROW(1, fmt::format("Failed to get compiler options for shader of type {} with name \"{}\"",
                                static_cast<int32_t>(type), GetName()));
    }
    const ShaderCompileOptions& options = found->second;
    // Example: a pixel stage with shader model 6_0 gives the target ps_6_0.
    const std::string target = TargetPrefix(type) + options.mShaderModel;
    const Render& render = mDevice.GetRender();
    // Nothing is cached, so each GetShader call for the same stage compiles the source again.
    const auto bytecode = render.GetDXCompiler().CompileFromSource(
        mSource, GetName(), options.mEntryPoint, target, render.GetCommonShaderDefines());
    return MakeShaderWithSPIRVBytecode(mDevice, bytecode, options.mEntryPoint);
}

ShaderLibraryFromHLSLFileMetal::ShaderLibraryFromHLSLFileMetal(DeviceMetal& device, const std::string& name)
    : ShaderLibrary(name), mDevice(device) {}

UniquePtr<Shader> ShaderLibraryFromHLSLFileMetal::GetShader(ShaderType type) {
    const Render& render = mDevice.GetRender();
    // Throws if no description is registered under the library name or if the stage index is out
    // of range for it.
    const auto& stage = DescriptionStage(render.GetShaderDescrition(GetName()), type);
    const auto bytecode = render.GetDXCompiler().CompileFromFile(
        stage.mFilename, stage.mFunction, stage.mTarget, render.GetCommonShaderDefines(),
        render.GetShaderIncludeDirectories());
    return MakeShaderWithSPIRVBytecode(mDevice, bytecode, stage.mFunction);
}

UniquePtr<Shader> MakeShaderWithSPIRVBytecode(DeviceMetal& device, const DXCompiler::Bytecode& bytecode,
                                              const std::string& entryPoint) {
    const std::string source =
        GenerateShaderSourceFromSPIRV(bytecode.mWords.get(), bytecode.mSizeInBytes, ShaderTargetType::MSL);
    mtl::CompileOptions options;
    // The generated source is compiled as Metal Shading Language 2.1, so the conversion must not
    // produce newer language features.
    options.languageVersion = mtl::LanguageVersion::Version2_1;
    mtl::Ref<mtl::Error> error;
    mtl::Ref<mtl::Library> library = device.GetDevice().newLibraryWithSource(source, options, &error);
    if (!library) {
        const std::string description = error ? error->localizedDescription() : std::string();
        // Compile failures throw ShaderCompilationException, which carries the raw Metal error
        // text alongside the formatted message.
        TQ_THROW_AS(ShaderCompilationException, 1,
                    fmt::format("Failed to compile generated Metal shader with error: {}", description),
                    description);
    }
    mtl::Ref<mtl::Function> function = library->newFunctionWithName(entryPoint);
    if (!function) {
        TQ_THROW(1, fmt::format("Failed to get function {}", entryPoint));
    }
    return MakeUnique<ShaderMetal>(std::move(function));
}

ShaderMetal::ShaderMetal(mtl::Ref<mtl::Function> function) : mFunction(std::move(function)) {}

UniquePtr<ShaderLibrary> DeviceMetal::CreateShaderLibraryFromSource(const std::string& name,
                                                                  const std::string& source,
                                                                  const ShaderCompileOptionsMap& options) {
    return MakeUnique<ShaderLibraryFromHLSLSourceMetal>(*this, name, source, options);
}

UniquePtr<ShaderLibrary> DeviceMetal::CreateShaderLibraryWithName(const std::string& name) {
    // Throws if no embedded data was registered under this name.
    return MakeUnique<ShaderLibraryFromEmbeddedDataMetal>(*this, name,
                                                          GetRender().GetEmbeddedShaderData(name));
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, Shader, ShaderMetal)

}  // namespace tq::render
