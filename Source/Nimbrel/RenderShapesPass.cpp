/*
 * Draws line gizmos over a render target. The constructor builds four RenderObjects, one per gizmo
 * kind, each with a shader library, a root signature (a constant buffer view then a
 * structured-buffer view) and a multiformat line pipeline. It also builds five upload buffers and
 * one render-target descriptor. Render writes the shared constants once, fills each shape list
 * into its own buffer through FillShapesBuffer, then records one encoder. Crosses are drawn first,
 * then sphere circles, box edges and Y-grids. Each kind's pipeline is fetched or created for the
 * target's format on every call.
 */
#include "Nimbrel/RenderShapesPass.h"

#include <glm/glm.hpp>

namespace {

using tq::render::Blend;
using tq::render::BlendOp;
using tq::render::PrimitiveTopology;
using tq::render::ResourceHeapType;
using tq::render::ShaderVisibility;

// The padded constants record must take exactly 256 bytes; a shader-side change that alters this
// stops the build.
static_assert(sizeof(AddPadding<RenderShapesPass::ConstantsWithoutPadding>) == 256);

// Root parameter indices, following the order of the Add calls in the RenderObjects constructor:
// the constant buffer view first, the shape records second.
constexpr int kConstantsParameter = 0;
constexpr int kShapesParameter = 1;
constexpr tq::render::TextureState kRenderTargetState = 4;
constexpr tq::render::BufferState kUploadState = 3;
// Each circle is drawn as kCircleDotsCount + 1 = 100 strip vertices, so its last segment closes on
// the first dot.
constexpr int kCircleDotsCount = 99;
// Cells per axis, giving kGridCells + 1 = 11 lines in each direction.
constexpr int kGridCells = 10;
// The length of a cross arm, end to end, in pixels of the full-size frame.
constexpr float kCrossPixels = 100.0f;

// Lines blended over the target: colour src·αs + dst·(1 − αs), alpha src + dst·(1 − αs).
tq::render::GraphicsPipelineDescription LinePipeline() {
    tq::render::GraphicsPipelineDescription description;
    description.mBlendEnable = true;
    description.mSrcBlend = Blend::SrcAlpha;
    description.mDestBlend = Blend::InvSrcAlpha;
    description.mBlendOp = BlendOp::Add;
    description.mSrcBlendAlpha = Blend::One;
    description.mDestBlendAlpha = Blend::InvSrcAlpha;
    description.mBlendOpAlpha = BlendOp::Add;
    // This is a line topology, and no depth state is set here.
    description.mPrimitiveTopologyType = tq::render::PrimitiveTopologyType::Line;
    description.mRenderTargetDescription.mNumRenderTargets = 1;
    // Load keeps what the target already holds, so the lines blend over it instead of replacing
    // it.
    description.mRenderTargetDescription.mRenderTargets[0].mLoadAction = tq::render::LoadAction::Load;
    return description;
}

}  // namespace

RenderShapesPass::RenderObjects::RenderObjects(tq::render::Device& device, const std::string& name) {
    mLibrary = device.CreateShaderLibraryWithName(name);
    mVertexShader = mLibrary->GetShader(tq::render::ShaderType::Vertex);
    mPixelShader = mLibrary->GetShader(tq::render::ShaderType::Pixel);
    mRootSignature = device.CreateRootSignature(name);
    // These are added in this order so their indices match kConstantsParameter (0) and
    // kShapesParameter (1).
    mRootSignature->AddConstantBufferView(0, ShaderVisibility::All);
    mRootSignature->AddShaderResourceBufferView(1, ShaderVisibility::All);
    tq::render::GraphicsPipelineDescription description = LinePipeline();
    // The description holds raw pointers to the root signature and shaders, so those must outlive
    // the pipeline state.
    description.mRootSignature = mRootSignature.get();
    description.mVertexShader = mVertexShader.get();
    description.mPixelShader = mPixelShader.get();
    // This is built without a fixed target format; Render asks it for a pipeline matching each
    // target's format.
    mPipelineState = tq::MakeUnique<tq::render::MultiformatGraphicsPipelineState>(device, name, description);
}

RenderShapesPass::RenderObjects::~RenderObjects() {
    // Releases in reverse dependency order: the pipeline first, then the root signature and
    // shaders it points to, and the library last, after the shaders taken from it.
    mPipelineState.reset();
    mRootSignature.reset();
    mPixelShader.reset();
    mVertexShader.reset();
    mLibrary.reset();
}

RenderShapesPass::RenderShapesPass(tq::render::Device& device)
    : mDevice(device),
      mSphere(device, "RenderSphereGizmo"),
      mBox(device, "RenderBoxGizmo"),
      mCross(device, "RenderCrossGizmo"),
      mYGrid(device, "RenderYGridGizmo"),
      mConstants(device, "RenderSpheresConstants", ResourceHeapType::Upload, kUploadState,
                 tq::render::BufferFlags::None),
      mPointsInfo(device, "RenderPointsInfo", ResourceHeapType::Upload, kUploadState, tq::render::BufferFlags::None),
      mSpheresInfo(device, "RenderSpheresInfo", ResourceHeapType::Upload, kUploadState,
                   tq::render::BufferFlags::None),
      mBoxesInfo(device, "RenderBoxesInfo", ResourceHeapType::Upload, kUploadState, tq::render::BufferFlags::None),
      mYGridsInfo(device, "RenderYGridsInfo", ResourceHeapType::Upload, kUploadState,
                  tq::render::BufferFlags::None) {
    // Only one descriptor is taken; Render rewrites its view for the current target on every call.
    mRenderTargetRange = device.GetCurrentThreadContext().mRenderTargetHeap->GetDescriptorRange(1);
    // Sized for one record up front, so Render can map it without growing it.
    mConstants.CreateIfRequred(1);
}

RenderShapesPass::~RenderShapesPass() = default;

void RenderShapesPass::FillShapesBuffer(StructuredBuffer<ShapeShaderInfo>& buffer,
                                        const std::vector<ShapeInfo>& shapes, float screenWidth,
                                        const glm::mat4& viewProjection,
                                        const glm::mat4& inverseViewProjection) const {
    if (shapes.empty()) {
        return;
    }
    // Grows the buffer to hold shapes.size() records; each record below is written in list order.
    buffer.CreateIfRequred(shapes.size());
    ShapeShaderInfo* records = buffer.DoMap();
    for (const ShapeInfo& shape : shapes) {
        ShapeShaderInfo& record = *records++;
        record.transform = shape.transform;
        record.color = shape.color;
        record.center = shape.center;
        record.halfSize = shape.halfSize;
        // Shift the centre's clip position sideways and map it back, without a divide by w.
        const glm::vec4 clip = viewProjection * shape.transform * glm::vec4(shape.center, 1.0f);
        // The x shift in clip space is w·kCrossPixels/screenWidth, which is
        // kCrossPixels/screenWidth in NDC. With screenWidth 1000, clip.x moves by 0.1·w.
        const glm::vec4 shifted(clip.x + clip.w * kCrossPixels / screenWidth, clip.y, clip.z, clip.w + 1.0f);
        const glm::vec4 back = glm::inverse(shape.transform) * inverseViewProjection * shifted;
        // The radius is measured in shape space from the centre to the mapped-back point's xyz.
        record.crossRadius = glm::length(shape.center - glm::vec3(back));
    }
    buffer.Unmap();
}

void RenderShapesPass::Render(tq::render::CommandList& list, const glm::mat4& view, const glm::mat4& projection,
                              const tq::DrawInfo& drawInfo, const std::vector<ShapeInfo>& points,
                              const std::vector<ShapeInfo>& spheres, const std::vector<ShapeInfo>& boxes,
                              const std::vector<ShapeInfo>& yGrids, tq::render::Texture& target) {
    // With nothing to draw, no encoder is recorded at all, so the target is left untouched.
    if (points.empty() && spheres.empty() && boxes.empty() && yGrids.empty()) {
        return;
    }
    const tq::render::TextureDescription& size = target.GetDescription();
    // All four pipelines are resolved for the target's format before encoding begins.
    tq::render::GraphicsPipelineState& spherePipeline = mSphere.mPipelineState->CrateIfRequired(size.mFormat);
    tq::render::GraphicsPipelineState& boxPipeline = mBox.mPipelineState->CrateIfRequired(size.mFormat);
    tq::render::GraphicsPipelineState& crossPipeline = mCross.mPipelineState->CrateIfRequired(size.mFormat);
    tq::render::GraphicsPipelineState& yGridPipeline = mYGrid.mPipelineState->CrateIfRequired(size.mFormat);
    // Points the single descriptor at this call's target, so the target may change from one call
    // to the next.
    mDevice.CreateRenderTargetView(*mRenderTargetRange, 0, target);

    const glm::mat4 viewProjection = projection * view;
    const glm::mat4 inverseViewProjection = glm::inverse(viewProjection);
    // Every kind binds this one buffer at offset 0, so these values serve all the draws below.
    ConstantsWithoutPadding& constants = *mConstants.DoMap();
    constants.viewProjection = viewProjection;
    constants.circleDotsCount = kCircleDotsCount;
    constants.gridCellsX = kGridCells;
    constants.gridCellsZ = kGridCells;
    mConstants.Unmap();

    // The tile's width in pixels of the full-size frame: the arms keep their size against the
    // picture at every render scale.
    const float screenWidth = float(drawInfo.mOutputWidth) / drawInfo.mScaleX;
    FillShapesBuffer(mPointsInfo, points, screenWidth, viewProjection, inverseViewProjection);
    FillShapesBuffer(mSpheresInfo, spheres, screenWidth, viewProjection, inverseViewProjection);
    FillShapesBuffer(mBoxesInfo, boxes, screenWidth, viewProjection, inverseViewProjection);
    FillShapesBuffer(mYGridsInfo, yGrids, screenWidth, viewProjection, inverseViewProjection);

    tq::render::RenderPassDescription pass;
    // Any of the four pipelines would serve here, since all are built from LinePipeline with the
    // same single Load target.
    static_cast<tq::render::RenderTargetDescription&>(pass) = spherePipeline.GetDescription().mRenderTargetDescription;
    pass.mWidth = size.mWidth;
    pass.mHeight = size.mHeight;
    pass.mColorAttachments = mRenderTargetRange.get();
    auto encoder = list.CreateGraphicsCommandEncoder(pass);
    encoder->TextureTransitionBarrier(target, kRenderTargetState);
    // The viewport covers the drawing's output size while the scissor covers the whole target; the
    // two can differ when the output is scaled.
    encoder->SetViewport({0.0f, 0.0f, float(drawInfo.mOutputWidth), float(drawInfo.mOutputHeight), 0.0f, 1.0f});
    encoder->SetScissorRects({0, 0, size.mWidth, size.mHeight});

    // Binds the root signature, the shared constants and the pipeline; it must run before
    // drawShapes, which only binds the shape records.
    const auto use = [&](RenderObjects& kind, tq::render::GraphicsPipelineState& pipeline) {
        encoder->SetRootSignature(*kind.mRootSignature);
        encoder->SetRootConstantBufferView(kConstantsParameter, mConstants.GetBuffer(), 0);
        encoder->SetPipelineState(pipeline);
    };
    // `perShape` instances of `vertices` vertices for each shape of a non-empty list.
    const auto drawShapes = [&](StructuredBuffer<ShapeShaderInfo>& buffer, const std::vector<ShapeInfo>& shapes,
                                PrimitiveTopology topology, int vertices, int perShape) {
        if (shapes.empty()) {
            return;
        }
        encoder->SetRootShaderResourceBufferView(kShapesParameter, buffer.GetBuffer(), 0);
        // For example, 4 spheres with perShape 3 give 12 instances of `vertices` vertices each.
        encoder->DrawInstanced(topology, 0, vertices, 0, perShape * static_cast<int>(shapes.size()));
    };
    // A cross at the centre of every point, sphere and box: one arm per axis.
    use(mCross, crossPipeline);
    // Crosses use 2 vertices per arm and 3 arms per shape; there is no depth test, so later draws
    // blend over them.
    drawShapes(mPointsInfo, points, PrimitiveTopology::LineStrip, 2, 3);
    drawShapes(mSpheresInfo, spheres, PrimitiveTopology::LineStrip, 2, 3);
    drawShapes(mBoxesInfo, boxes, PrimitiveTopology::LineStrip, 2, 3);
    // Three circles per sphere, the last vertex closing each.
    if (!spheres.empty()) {
        use(mSphere, spherePipeline);
        // There are 100 vertices per circle and 3 circles per sphere.
        drawShapes(mSpheresInfo, spheres, PrimitiveTopology::LineStrip, kCircleDotsCount + 1, 3);
    }
    if (!boxes.empty()) {
        use(mBox, boxPipeline);
        // There are 24 vertices, 12 edges of 2 each, and one instance per box.
        drawShapes(mBoxesInfo, boxes, PrimitiveTopology::LineList, 24, 1);
    }
    // Lines along z, then along x.
    if (!yGrids.empty()) {
        use(mYGrid, yGridPipeline);
        // This is 2 × (10 + 1) × 2 = 44 vertices: 11 lines along z and 11 along x, 2 vertices
        // each.
        drawShapes(mYGridsInfo, yGrids, PrimitiveTopology::LineList, 2 * (kGridCells + 1) * 2, 1);
    }
    // Only the encoder is closed here; submitting the list is left to the caller.
    encoder->EndEncoding();
}
