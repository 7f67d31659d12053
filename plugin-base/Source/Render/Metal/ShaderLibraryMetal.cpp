#include "PluginBase/Render/Metal/ShaderLibraryMetal.h"

#include <vector>

#include <fmt/format.h>
#include <mtl/Device.h>
#include <mtl/Error.h>

#include "Render/DownCastDefinition.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "PluginBase/Render/Render.h"

namespace tq::render {

ShaderLibraryFromEmbeddedDataMetal::ShaderLibraryFromEmbeddedDataMetal(DeviceMetal& device,
                                                                       const std::string& name,
                                                                       const EmbeddedShaderData& data)
    : ShaderLibrary(name), mDevice(device), mData(data) {
    // The device copies the bytes, as wrapping them in dispatch data with the default
    // destructor does.
    mtl::Ref<mtl::Error> error;
    mLibrary = device.GetDevice().newLibraryWithData(data.mData, static_cast<mtl::UInteger>(data.mSize), &error);
    if (!mLibrary) {
        TQ_THROW(1, fmt::format("Failed to load Metal shader with error: {}",
                                error ? error->localizedDescription() : std::string()));
    }
    mLibrary->setLabel(name);
}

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
    mtl::Ref<mtl::Function> function = mLibrary->newFunctionWithName(name);
    if (!function) {
        TQ_THROW(1, fmt::format("Failed to get function {}", name));
    }
    return MakeUnique<ShaderMetal>(std::move(function));
}

ShaderMetal::ShaderMetal(mtl::Ref<mtl::Function> function) : mFunction(std::move(function)) {}

UniquePtr<ShaderLibrary> DeviceMetal::CreateShaderLibraryWithName(const std::string& name) {
    return MakeUnique<ShaderLibraryFromEmbeddedDataMetal>(*this, name,
                                                          GetRender().GetEmbeddedShaderData(name));
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, Shader, ShaderMetal)

}  // namespace tq::render
