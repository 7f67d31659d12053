#pragma once

#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/PipelineState.h"
#include "PluginBase/RenderRecords.h"
#include "RenderHelper/StructuredBuffer.h"
#include "ShapeRecords.h"

// Draws line gizmos over a target: a three-axis cross at the centre of every point, sphere and
// box, three circles per sphere, twelve edges per box and a grid per Y-grid, alpha blended over
// what the target holds, with no depth test.
class RenderShapesPass {
public:
    // One shape on the CPU.
    struct ShapeInfo {
        glm::mat4 transform;  // shape space to world
        glm::vec4 color;
        glm::vec3 center;    // shape space
        glm::vec3 halfSize;  // shape space
    };
    using ShapeShaderInfo = tq::shaders::gizmo::ShapeShaderInfo;
    using ConstantsWithoutPadding = tq::shaders::gizmo::ShapeConstantsWithoutPadding;

    // The objects of one gizmo kind; library, root signature and pipelines share the kind's name.
    struct RenderObjects {
        RenderObjects(tq::render::Device& device, const std::string& name);
        ~RenderObjects();

        tq::UniquePtr<tq::render::ShaderLibrary> mLibrary;
        tq::UniquePtr<tq::render::Shader> mVertexShader;
        tq::UniquePtr<tq::render::Shader> mPixelShader;
        tq::UniquePtr<tq::render::RootSignature> mRootSignature;
        tq::UniquePtr<tq::render::MultiformatGraphicsPipelineState> mPipelineState;
    };

    // Takes one render-target descriptor from the calling thread's context.
    explicit RenderShapesPass(tq::render::Device& device);
    ~RenderShapesPass();
    RenderShapesPass(const RenderShapesPass&) = delete;
    RenderShapesPass& operator=(const RenderShapesPass&) = delete;

    // Records one graphics encoder drawing every shape over the target, or nothing at all when
    // every list is empty. The viewport is the drawing's output size, the scissor the target.
    // The constants and shape buffers are written now, so the list must have run before the next
    // Render.
    void Render(tq::render::CommandList& list, const glm::mat4& view, const glm::mat4& projection,
                const tq::DrawInfo& drawInfo, const std::vector<ShapeInfo>& points,
                const std::vector<ShapeInfo>& spheres, const std::vector<ShapeInfo>& boxes,
                const std::vector<ShapeInfo>& yGrids, tq::render::Texture& target);

    // Writes the GPU records of a non-empty list into the buffer, grown to fit; an empty list
    // leaves it untouched. The cross radius is the shape-space length of 100 pixels of a target
    // `screenWidth` wide, measured sideways at the shape's centre.
    void FillShapesBuffer(StructuredBuffer<ShapeShaderInfo>& buffer, const std::vector<ShapeInfo>& shapes,
                          float screenWidth, const glm::mat4& viewProjection,
                          const glm::mat4& inverseViewProjection) const;

private:
    tq::render::Device& mDevice;
    RenderObjects mSphere;
    RenderObjects mBox;
    RenderObjects mCross;
    RenderObjects mYGrid;
    StructuredBuffer<AddPadding<ConstantsWithoutPadding>> mConstants;
    StructuredBuffer<ShapeShaderInfo> mPointsInfo;
    StructuredBuffer<ShapeShaderInfo> mSpheresInfo;
    StructuredBuffer<ShapeShaderInfo> mBoxesInfo;
    StructuredBuffer<ShapeShaderInfo> mYGridsInfo;
    tq::UniquePtr<tq::render::DescriptorRange> mRenderTargetRange;
};
