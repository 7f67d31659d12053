#pragma once

#include <vector>

#include <glm/mat4x4.hpp>

#include "Nimbrel/ModelInfo.h"
#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/Buffer.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/DeviceCache.h"
#include "PluginBase/RenderRecords.h"

class GaussianSplatRenderer;

// The projection of one tile: the frame's camera, placed so that the tile's pixels span
// normalised x and y from -1 to 1. Throws tq::Exception (code 1) for a centre origin, an
// unknown camera type, equal clip planes or a zero Nuke aperture.
glm::mat4 GetProjectionMatrix(const tq::DrawInfo& drawInfo);

// The effect's object in a device's per-thread context: that thread's splat renderer and the
// GPU objects of the cube test drawing. The cube's objects go first, then the renderer.
class Cache : public tq::render::DeviceCache {
public:
    // What RenderCube draws with, made on its first call.
    struct Cube {
        tq::UniquePtr<tq::render::ShaderLibrary> mShaderLibrary;
        tq::UniquePtr<tq::render::Shader> mVertexShader;
        tq::UniquePtr<tq::render::Shader> mPixelShader;
        tq::UniquePtr<tq::render::RootSignature> mRootSignature;
        tq::UniquePtr<tq::render::MultiformatGraphicsPipelineState> mPipelineState;
        tq::UniquePtr<tq::render::Buffer> mVertexBuffer;
        tq::UniquePtr<tq::render::Buffer> mIndexBuffer;
    };

    tq::UniquePtr<GaussianSplatRenderer> mRenderer;
    Cube mCube;
};

// The calling thread's splat renderer for the device, made on the thread's first call.
GaussianSplatRenderer& GetCachedGaussianSplatRenderer(tq::render::Device& device);

// Records one tile of the models (at least one) through the camera of the draw info, unexecuted.
tq::UniquePtr<tq::render::CommandList> Render(tq::render::Device& device, const tq::DrawInfo& drawInfo,
                                              const std::vector<ModelInfo>& models, tq::render::Texture& target);

// Records a test drawing, unexecuted: the target cleared to transparent black, then a cube with
// corners at ±0.5 whose corner (x, y, z) has the colour (x + 0.5, y + 0.5, z + 0.5, 1), drawn
// through the matrix. Back faces are culled for a matrix that keeps handedness (clip space looks
// along +z with y up). The cube's GPU objects are made on the thread's first call.
tq::UniquePtr<tq::render::CommandList> RenderCube(tq::render::Device& device, const glm::mat4& modelViewProjection,
                                                  tq::render::Texture& target);
