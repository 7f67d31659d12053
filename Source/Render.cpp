/*
 * Turns a draw info's tile placement and camera into a projection matrix, then records GPU work
 * for that tile on the calling thread's device context. GetTileBounds measures the tile against
 * the full frame. GetProjectionMatrix orients and checks it, then picks a perspective or
 * orthographic matrix, and Render hands that matrix with the camera's view to the thread's splat
 * renderer. RenderCube instead records a fixed coloured cube through a given matrix. Both paths
 * share the per-thread Cache, which keeps the splat renderer and the cube's GPU objects once made,
 * and each returns its command list unexecuted.
 */
#include "Render.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "Nimbrel/CubeIndices.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "Nimbrel/GraphicsPass.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/DescriptorHeap.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/PipelineState.h"
#include "PluginBase/Render/RootSignature.h"
#include "PluginBase/Render/ShaderLibrary.h"

namespace {

// The tile's edges as distances from the frame centre in full-resolution pixels, scaled by the
// film back: x0 at the tile's first column, x1 past its last; y0 and y1 likewise for rows.
struct TileBounds {
    float x0 = 0.0f;
    float x1 = 0.0f;
    float y0 = 0.0f;
    float y1 = 0.0f;
};

// Pivot and output size are in output pixels, and dividing by the scale turns them into
// full-resolution pixels measured back from the frame centre. For a 1920-wide frame with pivot
// 960, scale 2 and output width 960: x0 = 960 − 480 = 480 and x1 = 960 − 960 = 0.
TileBounds GetTileBounds(const tq::DrawInfo& info) {
    const tq::CameraInfo& camera = info.mCameraInfo;
    const float halfWidth = float(double(info.mFullWidth) / 2.0);
    const float halfHeight = float(double(info.mFullHeight) / 2.0);
    float kx = 1.0f;
    float ky = 1.0f;
    // With Nuke parameters each bound is rescaled from pixels to aperture units; an aperture of 36
    // over 1920 pixels gives 0.01875 per pixel. The perspective matrix divides the focal length by
    // these bounds, so both must share units.
    if (camera.mUseNukeParameters != 0) {
        kx = camera.mNuke.mHorizontalAperture / float(info.mFullWidth);
        ky = camera.mNuke.mVerticalAperture / float(info.mFullHeight);
    }
    const float px = float(info.mPivotX);
    const float py = float(info.mPivotY);
    const float ow = float(info.mOutputWidth);
    const float oh = float(info.mOutputHeight);
    TileBounds bounds;
    bounds.x0 = kx * (halfWidth - px / info.mScaleX);
    bounds.x1 = kx * (halfWidth - (px + ow) / info.mScaleX);
    bounds.y0 = ky * (halfHeight - py / info.mScaleY);
    bounds.y1 = ky * (halfHeight - (py + oh) / info.mScaleY);
    return bounds;
}

// Equal clip planes or a zero aperture would divide by zero in the matrix.
void CheckCamera(const tq::CameraInfo& camera) {
    if (camera.mFar == camera.mNear) {
        TQ_THROW(1, fmt::format("Camera clip planes must differ: near {} and far {}.", camera.mNear, camera.mFar));
    }
    if (camera.mUseNukeParameters != 0 &&
        (camera.mNuke.mHorizontalAperture == 0.0f || camera.mNuke.mVerticalAperture == 0.0f)) {
        TQ_THROW(1, "Camera apertures must not be 0.");
    }
}

// Column-major as glm stores it: m[2][3] = 1 makes w equal the view z, so the camera looks along
// +z. On the plane z = focal, the point at −x0 lands on −1 and the point at −x1 on 1. Depth runs
// from −1 at the near plane to 1 at the far one; for n = 1 and f = 3, z = 1 gives (2 − 3)/1 = −1
// and z = 3 gives (6 − 3)/3 = 1.
glm::mat4 PerspectiveMatrix(const TileBounds& b, float focal, float n, float f) {
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f * focal / (b.x0 - b.x1);
    m[2][0] = (b.x0 + b.x1) / (b.x0 - b.x1);
    m[1][1] = 2.0f * focal / (b.y0 - b.y1);
    m[2][1] = (b.y0 + b.y1) / (b.y0 - b.y1);
    m[2][2] = (f + n) / (f - n);
    m[3][2] = -2.0f * f * n / (f - n);
    m[2][3] = 1.0f;
    return m;
}

// Depth 0 at the near plane and 1 at the far one; the translation places the tile as the
// perspective matrix does, its edges at -1 and 1.
glm::mat4 OrthographicMatrix(const TileBounds& b, float n, float f) {
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f / (b.x0 - b.x1);
    m[1][1] = 2.0f / (b.y0 - b.y1);
    // For n = 1 and f = 3, a point at z = 2 gets depth (2 − 1)/2 = 0.5.
    m[2][2] = 1.0f / (f - n);
    m[3][0] = (b.x0 + b.x1) / (b.x0 - b.x1);
    m[3][1] = (b.y0 + b.y1) / (b.y0 - b.y1);
    m[3][2] = -n / (f - n);
    m[3][3] = 1.0f;
    return m;
}

// The effect's object in the calling thread's context of the device, made on first use.
Cache& GetCache(tq::render::Device& device) {
    tq::render::Device::Context& context = device.GetCurrentThreadContext();
    if (!context.mDeviceCache) {
        // The context owns the cache, so the cache lives as long as that thread context and is
        // made only while the slot is empty.
        context.mDeviceCache = tq::MakeUnique<Cache>();
    }
    // dynamic_cast to a reference throws std::bad_cast if the slot holds a cache of another type.
    return dynamic_cast<Cache&>(*context.mDeviceCache);
}

struct CubeVertex {
    glm::vec4 mPosition;
    glm::vec4 mColour;
};

// Corner i has x, y and z from bits 0, 1 and 2 of i, as the cube's indices expect.
std::array<CubeVertex, 8> CubeVertices() {
    std::array<CubeVertex, 8> vertices;
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        const glm::vec3 unit(float(i & 1u), float((i >> 1) & 1u), float((i >> 2) & 1u));
        // The position is the corner shifted to ±0.5 and the colour is the unit corner; i = 5
        // gives position (0.5, −0.5, 0.5) and colour (1, 0, 1).
        vertices[i] = {glm::vec4(unit - 0.5f, 1.0f), glm::vec4(unit, 1.0f)};
    }
    return vertices;
}

template <typename T, size_t N>
tq::UniquePtr<tq::render::Buffer> MakeUploadBuffer(tq::render::Device& device, const std::string& name,
                                                   const std::array<T, N>& contents) {
    // Sized to the whole array in bytes; the contents are copied in once through a map and never
    // rewritten.
    auto buffer = device.CreateBuffer(name, int(sizeof contents), tq::render::ResourceHeapType::Upload, 3,
                                      tq::render::BufferFlags::None);
    std::memcpy(buffer->Map(0, 0), contents.data(), sizeof contents);
    buffer->Unmap();
    return buffer;
}

Cache::Cube MakeCube(tq::render::Device& device) {
    Cache::Cube cube;
    cube.mShaderLibrary = device.CreateShaderLibraryWithName("RenderCube");
    cube.mVertexShader = cube.mShaderLibrary->GetShader(tq::render::ShaderType::Vertex);
    cube.mPixelShader = cube.mShaderLibrary->GetShader(tq::render::ShaderType::Pixel);
    cube.mRootSignature = device.CreateRootSignature("RenderCube");
    // Sixteen 32-bit constants at register 0 hold one 4×4 float matrix, which RenderCube fills
    // through parameter 0.
    cube.mRootSignature->AddConstants(16, 0, tq::render::ShaderVisibility::All);
    tq::render::GraphicsPipelineDescription description;
    // Both attributes read slot 0 at their offsets in CubeVertex, matching the one-CubeVertex
    // stride that RenderCube binds.
    description.mInputLayout = {
        {"POSITION", 0, tq::render::Format::R32G32B32A32_FLOAT, 0, int32_t(offsetof(CubeVertex, mPosition))},
        {"COLOR", 0, tq::render::Format::R32G32B32A32_FLOAT, 0, int32_t(offsetof(CubeVertex, mColour))}};
    description.mRootSignature = cube.mRootSignature.get();
    description.mVertexShader = cube.mVertexShader.get();
    description.mPixelShader = cube.mPixelShader.get();
    // The indices wind clockwise seen from outside in the right-handed cube frame, which a
    // matrix keeping handedness shows counter-clockwise.
    description.mCullMode = 2;
    description.mFrontFaceWinding = 1;
    description.mRenderTargetDescription.mNumRenderTargets = 1;
    // The single target is cleared as the pass begins, so nothing drawn into it before survives.
    description.mRenderTargetDescription.mRenderTargets[0].mLoadAction = tq::render::LoadAction::Clear;
    cube.mPipelineState =
        tq::MakeUnique<tq::render::MultiformatGraphicsPipelineState>(device, "RenderCube", description);
    cube.mVertexBuffer = MakeUploadBuffer(device, "RenderCubeVertices", CubeVertices());
    cube.mIndexBuffer = MakeUploadBuffer(device, "RenderCubeIndices", kCubeIndices);
    return cube;
}

}  // namespace

glm::mat4 GetProjectionMatrix(const tq::DrawInfo& drawInfo) {
    TileBounds bounds = GetTileBounds(drawInfo);
    if (drawInfo.mNativeOrigin == tq::NativeOrigin::Center) {
        TQ_THROW(1, "Unsupported native origin tq::NativeOrigin::Center.");
    }
    // With a top-left origin, rows count downward, so swapping y0 and y1 flips y and the tile's
    // first row lands at +1 instead of −1.
    if (drawInfo.mNativeOrigin == tq::NativeOrigin::TopLeft) {
        std::swap(bounds.y0, bounds.y1);
    }
    const tq::CameraInfo& camera = drawInfo.mCameraInfo;
    const tq::CameraType type = camera.mCameraType;
    // CameraType::None passes this check and, like Perspective, gets the perspective matrix.
    if (type != tq::CameraType::None && type != tq::CameraType::Perspective && type != tq::CameraType::Orthographic) {
        TQ_THROW(1, fmt::format("Unknown camera type of {}", int32_t(type)));
    }
    CheckCamera(camera);
    if (type == tq::CameraType::Orthographic) {
        return OrthographicMatrix(bounds, camera.mNear, camera.mFar);
    }
    return PerspectiveMatrix(bounds, camera.mFocalLength, camera.mNear, camera.mFar);
}

GaussianSplatRenderer& GetCachedGaussianSplatRenderer(tq::render::Device& device) {
    Cache& cache = GetCache(device);
    // Made once per thread context and reused by every later call on that thread.
    if (!cache.mRenderer) {
        cache.mRenderer = tq::MakeUnique<GaussianSplatRenderer>(device);
    }
    return *cache.mRenderer;
}

tq::UniquePtr<tq::render::CommandList> Render(tq::render::Device& device, const tq::DrawInfo& drawInfo,
                                              const std::vector<ModelInfo>& models, tq::render::Texture& target) {
    const glm::mat4 view = drawInfo.mCameraInfo.mView;
    // Computed before the renderer is fetched, so a rejected camera throws before any renderer is
    // made.
    const glm::mat4 projection = GetProjectionMatrix(drawInfo);
    return GetCachedGaussianSplatRenderer(device).SortAndRenderSplats(device, view, projection, drawInfo, models,
                                                                     target);
}

tq::UniquePtr<tq::render::CommandList> RenderCube(tq::render::Device& device, const glm::mat4& modelViewProjection,
                                                  tq::render::Texture& target) {
    Cache::Cube& cube = GetCache(device).mCube;
    // The pipeline state stands for the whole Cube. MakeCube's result is assigned only when it
    // returns, so if it throws the cube stays empty and the next call tries again.
    if (!cube.mPipelineState) {
        cube = MakeCube(device);
    }
    tq::render::Device::Context& context = device.GetCurrentThreadContext();
    auto list = context.mCommandQueue->CreateCommandList("RenderCube");
    // The pass takes the target's texture from the view as it begins, so the range may go after.
    const auto range = context.mRenderTargetHeap->GetDescriptorRange(1);
    auto [pipeline, encoder] = GraphicsPass::Begin(device, *cube.mPipelineState, *range, *list, target);
    const tq::render::TextureDescription& size = target.GetDescription();
    encoder->SetViewport({0.0f, 0.0f, float(size.mWidth), float(size.mHeight), 0.0f, 1.0f});
    encoder->SetScissorRects({0, 0, size.mWidth, size.mHeight});
    encoder->SetRootSignature(*cube.mRootSignature);
    // The matrix's sixteen floats go into root parameter 0, the constants MakeCube added.
    encoder->SetRoot32BitConstants(0, 16, &modelViewProjection);
    encoder->SetPipelineState(pipeline);
    encoder->SetVertexBuffer({cube.mVertexBuffer.get(), 0, cube.mVertexBuffer->GetSize(), int(sizeof(CubeVertex))}, 0);
    encoder->SetIndexBuffer({cube.mIndexBuffer.get(), 0, cube.mIndexBuffer->GetSize(), tq::render::IndexFormat::UInt16});
    encoder->DrawIndexed(tq::render::PrimitiveTopology::TriangleList, 0, int(kCubeIndices.size()));
    encoder->EndEncoding();
    return list;
}
