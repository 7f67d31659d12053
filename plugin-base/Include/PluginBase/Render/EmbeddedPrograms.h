#pragma once

// Registers a program set (one constexpr list of mtl::ProgramLibrary, see mtl/ProgramList.h):
// each library's blob and entry names with the render object, and its programs with the GPU.

#include <string>

#include <mtl/ProgramList.h>

#include "PluginBase/Render/Render.h"

namespace tq::render {

template <const auto& List>
void RegisterProgramList(Render& render) {
    mtl::ForEachProgramLibrary<List>([&](const mtl::ProgramLibrary& library, std::span<const unsigned char> blob) {
        EmbeddedShaderData data;
        data.mVertexEntry = library.vertex.name;
        data.mPixelEntry = library.fragment.name;
        data.mComputeEntry = library.kernel.name;
        data.mSize = static_cast<int32_t>(blob.size());
        data.mData = blob.data();
        render.SetEmbeddedShaderData(std::string(library.key), data);
        mtl::RegisterProgramLibrary(library);
    });
}

}  // namespace tq::render
