// Pipeline states: descriptions to Metal pipelines, refusals, one pipeline per target format,
// and the comparison of target descriptions.

#include <cmath>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"
#include "PluginBase/Render/Metal/PipelineStateMetal.h"

namespace gpu_test {
namespace {

using namespace tq::render;

// Fixture that creates a render with the default graphics API and takes any of its devices.
// `mRender` is declared before `mDevice`, so it is built first and the device reference can point
// into it.
class PipelineStateTest : public DeviceTest {
protected:
    // Builds a description with one R16G16B16A16_FLOAT target from the named library's vertex and
    // pixel shaders. The description holds raw pointers into `mVertex` and `mPixel`. Those
    // pointers stay usable only until the next call replaces the members.
    GraphicsPipelineDescription Description(const char* library = "Positions") {
        mLibrary = mDevice.CreateShaderLibraryWithName(library);
        mVertex = mLibrary->GetShader(ShaderType::Vertex);
        mPixel = mLibrary->GetShader(ShaderType::Pixel);
        GraphicsPipelineDescription description;
        description.mVertexShader = mVertex.get();
        description.mPixelShader = mPixel.get();
        description.mRenderTargetDescription.mNumRenderTargets = 1;
        description.mRenderTargetDescription.mRenderTargets[0].mFormat = Format::R16G16B16A16_FLOAT;
        return description;
    }

    // Keeps the pipeline in `mPipeline`, so the returned descriptor reference lasts until the next
    // call. The reference cast throws `std::bad_cast` if the pipeline is not the Metal one.
    const mtl::RenderPipelineDescriptor& Made(const GraphicsPipelineDescription& description) {
        mPipeline = mDevice.CreateGraphicsPipelineState("Pipeline", description);
        return dynamic_cast<GraphicsPipelineStateMetal&>(*mPipeline).GetPipelineState().descriptor();
    }

    tq::UniquePtr<Render> mRender = Render::Create(GAPI::Default);
    Device& mDevice = mRender->GetAnyDevice();
    tq::UniquePtr<ShaderLibrary> mLibrary;
    tq::UniquePtr<Shader> mVertex;
    tq::UniquePtr<Shader> mPixel;
    tq::UniquePtr<GraphicsPipelineState> mPipeline;
};

// One input layout with its expected results. `attributeBuffers` gives the expected Metal buffer
// index of each attribute, in layout order.
struct LayoutCase {
    std::vector<InputLayout> layout;
    std::vector<std::pair<size_t, mtl::UInteger>> strides;  // buffer index, stride
    std::vector<mtl::UInteger> attributeBuffers;
};

TEST_F(PipelineStateTest, InputLayoutGivesAttributesAndStrides) {
    // Input slots 0, 1 and 2 land on Metal buffers 25, 26 and 27. Each stride is the largest
    // offset plus format size among that slot's attributes. For example, slot 2 has 8 + 4 (R16G16)
    // = 12 against 0 + 4 (R32) = 4, so its stride is 12. An empty layout still leaves buffer 25
    // with stride 0.
    const LayoutCase cases[] = {
        {{{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0}, {"NORMAL", 0, Format::R32G32B32_FLOAT, 0, 12}},
         {{25, 24}},
         {25, 25}},
        {{{"POSITION", 0, Format::R32G32B32A32_FLOAT, 0, 0}, {"COLOR", 0, Format::R8G8B8A8_UNORM, 1, 4}},
         {{25, 16}, {26, 8}},
         {25, 26}},
        {{{"TEXCOORD", 0, Format::R16G16_FLOAT, 2, 8}, {"TEXCOORD", 1, Format::R32_FLOAT, 2, 0}},
         {{27, 12}},
         {27, 27}},
        {{}, {{25, 0}}, {}},
    };
    for (const LayoutCase& c : cases) {
        GraphicsPipelineDescription description = Description();
        description.mInputLayout = c.layout;
        const mtl::VertexDescriptor& vertex = Made(description).vertexDescriptor;
        // Only the listed buffer indices are checked; other layouts are not inspected.
        for (const auto& [index, stride] : c.strides) EXPECT_EQ(vertex.layouts[index].stride, stride) << index;
        // Attribute i corresponds to layout entry i. Its offset and format come from that entry,
        // with the format mapped through `GetVertexFormatMetal`.
        for (size_t i = 0; i < c.attributeBuffers.size(); ++i) {
            EXPECT_EQ(vertex.attributes[i].bufferIndex, c.attributeBuffers[i]);
            EXPECT_EQ(vertex.attributes[i].offset, mtl::UInteger(c.layout[i].mAlignedByteOffset));
            EXPECT_EQ(vertex.attributes[i].format, GetVertexFormatMetal(c.layout[i].mFormat));
        }
    }
}

// While blending is off, the blend fields are not translated at all. The colour attachment's pixel
// format is still mapped from the target format.
TEST_F(PipelineStateTest, BlendingIsMappedOnlyWhenOn) {
    GraphicsPipelineDescription description = Description();
    // Blend 10 and BlendOp 7 are refused once blending is on (see the refusal test), but here they
    // pass because `mBlendEnable` stays false.
    description.mSrcBlend = static_cast<Blend>(10);
    description.mBlendOp = static_cast<BlendOp>(7);
    const mtl::RenderPipelineDescriptor& off = Made(description);
    EXPECT_FALSE(off.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(off.colorAttachments[0].pixelFormat, mtl::PixelFormat::RGBA16Float);

    description = Description();
    description.mBlendEnable = true;
    description.mSrcBlend = Blend::InvDestAlpha;
    description.mDestBlend = Blend::One;
    description.mSrcBlendAlpha = Blend::DestColor;
    description.mBlendOpAlpha = BlendOp::Max;
    const mtl::RenderPipelineColorAttachmentDescriptor& on = Made(description).colorAttachments[0];
    EXPECT_TRUE(on.blendingEnabled);
    EXPECT_EQ(on.sourceRGBBlendFactor, mtl::BlendFactor::OneMinusDestinationAlpha);
    EXPECT_EQ(on.destinationRGBBlendFactor, mtl::BlendFactor::One);
    EXPECT_EQ(on.sourceAlphaBlendFactor, mtl::BlendFactor::DestinationColor);
    EXPECT_EQ(on.alphaBlendOperation, mtl::BlendOperation::Max);
}

// Each refusal is a tq failure whose text names the value that could not be mapped. Metal's own
// error text is passed through when pipeline creation itself fails.
TEST_F(PipelineStateTest, RefusalsCarryTheirTexts) {
    GraphicsPipelineDescription description = Description();
    description.mBlendEnable = true;
    description.mDestBlend = static_cast<Blend>(10);
    EXPECT_TQ_FAILURE(mDevice.CreateGraphicsPipelineState("P", description),
                      "Failed to get the Metal blend type for the value of 10");
    description = Description();
    description.mBlendEnable = true;
    description.mBlendOp = static_cast<BlendOp>(5);
    EXPECT_TQ_FAILURE(mDevice.CreateGraphicsPipelineState("P", description),
                      "Failed to get the Metal blend operation type for the value of 5");
    description = Description();
    // The topology is checked whether or not blending is on.
    description.mPrimitiveTopologyType = static_cast<PrimitiveTopologyType>(3);
    EXPECT_TQ_FAILURE(mDevice.CreateGraphicsPipelineState("P", description),
                      "Failed to get the Metal primitive topology for the value of 3");

    // A compute function used as the vertex shader passes the description's own checks. Only
    // Metal's creation call rejects it.
    auto kernels = mDevice.CreateShaderLibraryWithName("CountThreads");
    auto kernel = kernels->GetShader(ShaderType::Compute);
    description = Description();
    description.mVertexShader = kernel.get();
    EXPECT_TQ_FAILURE(mDevice.CreateGraphicsPipelineState("P", description),
                      "Failed to create Metal object \"mPipelineState\" with code \"[mDevice.Get() "
                      "newRenderPipelineStateWithDescriptor:pipelineStateDescriptor error:&error]\" with error: vertex "
                      "function \"CountThreads\" is not a vertex function");
    auto vertexLibrary = mDevice.CreateShaderLibraryWithName("Positions");
    auto vertex = vertexLibrary->GetShader(ShaderType::Vertex);
    // The third initializer is the thread limit, as the thread-limit test shows. The vertex
    // shader's entry point "VSMain" appears in the message.
    EXPECT_TQ_FAILURE(mDevice.CreateComputePipelineState("C", {nullptr, vertex.get(), 0}),
                      "Failed to create Metal object \"mPipelineState\" with code \"[mDevice.Get() "
                      "newComputePipelineStateWithDescriptor:pipelineStateDescriptor options:MTLPipelineOptionNone "
                      "reflection:nil error:&error]\" with error: kernel function \"VSMain\" is not a kernel function");
}

// A limit of 128 caps `maxTotalThreadsPerThreadgroup`. A limit of 0 leaves the device's value,
// here 1024, and the pipeline's name becomes its Metal label.
TEST_F(PipelineStateTest, ComputeThreadLimit) {
    auto library = mDevice.CreateShaderLibraryWithName("CountThreads");
    auto kernel = library->GetShader(ShaderType::Compute);
    auto limited = mDevice.CreateComputePipelineState("Limited", {nullptr, kernel.get(), 128});
    auto open = mDevice.CreateComputePipelineState("Open", {nullptr, kernel.get(), 0});
    auto metal = [](ComputePipelineState& state) -> mtl::ComputePipelineState& {
        return dynamic_cast<ComputePipelineStateMetal&>(state).GetPipelineState();
    };
    EXPECT_EQ(metal(*limited).maxTotalThreadsPerThreadgroup(), 128u);
    EXPECT_EQ(metal(*open).maxTotalThreadsPerThreadgroup(), 1024u);
    EXPECT_EQ(metal(*open).threadExecutionWidth(), 32u);
    EXPECT_EQ(metal(*open).label(), "Open");
}

// `CrateIfRequired` builds a pipeline only for a format not seen before, then returns the kept
// one. Its name is the base name with a per-format suffix, here "_13" and "_40".
TEST_F(PipelineStateTest, MultiformatMakesOnePipelinePerFormat) {
    MultiformatGraphicsPipelineState pipelines(mDevice, "Name", Description());
    GraphicsPipelineState& rgba8 = pipelines.CrateIfRequired(Format::R8G8B8A8_UNORM);
    // A repeated format returns the same object, not a new pipeline.
    EXPECT_EQ(&pipelines.CrateIfRequired(Format::R8G8B8A8_UNORM), &rgba8);
    EXPECT_EQ(rgba8.GetName(), "Name_13");
    // The kept pipeline's description is the base one with target 0's format replaced by the
    // requested format.
    EXPECT_EQ(rgba8.GetDescription().mRenderTargetDescription.mRenderTargets[0].mFormat, Format::R8G8B8A8_UNORM);
    EXPECT_EQ(pipelines.CrateIfRequired(Format::B8G8R8A8_UNORM).GetName(), "Name_40");
    // A format without a pixel format fails each time: nothing was kept.
    EXPECT_TQ_FAILURE(pipelines.CrateIfRequired(Format::R32G32B32_FLOAT),
                      "Format::R32G32B32_FLOAT can't be used as Metal pixel format");
    // The second identical failure shows that a refused format leaves no entry behind.
    EXPECT_TQ_FAILURE(pipelines.CrateIfRequired(Format::R32G32B32_FLOAT),
                      "Format::R32G32B32_FLOAT can't be used as Metal pixel format");
}

// Equality looks only at what the targets use. It compares the first `mNumRenderTargets` entries,
// and each clear colour only when that entry's load action is Clear. Depth and stencil fields
// count only when their format is set. The sample count is not compared.
TEST(RenderTargetDescription, ComparesWhatIsInUse) {
    RenderTargetDescription base;
    base.mNumRenderTargets = 1;
    // The base loads target 0, so its clear colour does not take part in comparisons.
    base.mRenderTargets[0] = {Format::R16G16B16A16_FLOAT, LoadAction::Load, {0.1, 0.2, 0.3, 0.4}};
    struct Case {
        const char* what;
        void (*change)(RenderTargetDescription&);
        bool equal;
    };
    const Case cases[] = {
        {"same", [](RenderTargetDescription&) {}, true},
        {"clear colour under load", [](RenderTargetDescription& d) { d.mRenderTargets[0].mClearColor[0] = 9; }, true},
        {"clear colour under clear",
         [](RenderTargetDescription& d) {
             // Switching to Clear makes the clear colour count, so changing component 1 breaks
             // equality.
             d.mRenderTargets[0].mLoadAction = LoadAction::Clear;
             d.mRenderTargets[0].mClearColor[1] = 9;
         },
         false},
        {"sample count", [](RenderTargetDescription& d) { d.mSampleCount = 4; }, true},
        {"entry beyond the count", [](RenderTargetDescription& d) { d.mRenderTargets[1].mFormat = Format::R32_FLOAT; }, true},
        {"format", [](RenderTargetDescription& d) { d.mRenderTargets[0].mFormat = Format::R8G8B8A8_UNORM; }, false},
        {"count", [](RenderTargetDescription& d) { d.mNumRenderTargets = 2; }, false},
        {"depth format", [](RenderTargetDescription& d) { d.mDepth.mFormat = Format::D32_FLOAT; }, false},
        {"depth clear value without depth", [](RenderTargetDescription& d) { d.mDepth.mClearValue = 1; }, true},
        {"stencil load action without stencil",
         [](RenderTargetDescription& d) { d.mStencil.mLoadAction = LoadAction::Clear; }, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the base and applies exactly one change.
        RenderTargetDescription other = base;
        c.change(other);
        EXPECT_EQ(base == other, c.equal) << c.what;
    }
    RenderTargetDescription clearing = base;
    clearing.mRenderTargets[0].mLoadAction = LoadAction::Clear;
    // Clear components are compared with floating-point ==. A NaN component makes a description
    // unequal even to itself.
    clearing.mRenderTargets[0].mClearColor[3] = std::nan("");
    EXPECT_FALSE(clearing == clearing);  // a NaN clear component never compares equal

    RenderTargetDescription withDepth = base;
    // With a depth format and a Clear action, the depth clear value takes part. After both sides
    // switch to Load, their different clear values (1.0 against 0.5) are ignored.
    withDepth.mDepth = {Format::D32_FLOAT, LoadAction::Clear, 1.0};
    RenderTargetDescription otherDepth = withDepth;
    otherDepth.mDepth.mClearValue = 0.5;
    EXPECT_FALSE(withDepth == otherDepth);
    otherDepth.mDepth.mLoadAction = LoadAction::Load;
    withDepth.mDepth.mLoadAction = LoadAction::Load;
    EXPECT_TRUE(withDepth == otherDepth);
}

}  // namespace
}  // namespace gpu_test
