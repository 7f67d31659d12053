// Command encoders of the device layer: where root parameters, tables and vertex buffers land,
// the draws' index ranges, copies with their read-back synchronisation, and the failures.

#include <cstring>

#include <mtl/Testing.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "PluginBase/Render/Metal/CommandEncoderMetal.h"
#include "PluginBase/Render/Metal/TextureMetal.h"
#include "PluginBase/Render/PipelineState.h"
#include "TestPrograms.h"

namespace gpu_test {
namespace {

using namespace tq::render;
using ::testing::HasSubstr;

// Fixture holding one render, its device, the current thread's context and a command list open for
// recording; the raw pointers point into mRender and stay valid only while it lives.
class EncoderTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Use(Render::Create(GAPI::Default));
    }

    // Replaces the render and derives the device, then the context, then a new list, in that order
    // because each comes from the one before; the parameterised test calls it to swap in a render
    // with its own memory configuration.
    void Use(tq::UniquePtr<Render> render) {
        mRender = std::move(render);
        mDevice = &mRender->GetAnyDevice();
        mContext = &mDevice->GetCurrentThreadContext();
        mList = mContext->mCommandQueue->CreateCommandList("Test");
    }

    // Creates a buffer of exactly 4 bytes per word and fills it through Map; for example, three
    // words give a 12-byte buffer.
    tq::UniquePtr<Buffer> Upload(const std::vector<uint32_t>& words, ResourceHeapType heap = ResourceHeapType::Upload) {
        auto buffer = mDevice->CreateBuffer("Upload", int(words.size() * 4), heap, 0, BufferFlags::None);
        std::memcpy(buffer->Map(0, 0), words.data(), words.size() * 4);
        buffer->Unmap();
        return buffer;
    }

    // Output buffer for shaders to write, sized in bytes and allowing unordered access so it can
    // be bound as a writable view.
    tq::UniquePtr<Buffer> Shared(int size) {
        return mDevice->CreateBuffer("Out", size, static_cast<ResourceHeapType>(3), 0, BufferFlags::AllowUnorderedAccess);
    }

    // Square render target that shaders can also read; placing it in the Upload heap lets Texels
    // read its memory directly, and more than one layer makes it an array.
    tq::UniquePtr<Texture> Target(int size = 4, Format format = Format::R32G32B32A32_FLOAT, int layers = 1) {
        TextureDescription description;
        description.mFormat = format;
        description.mWidth = description.mHeight = size;
        description.mDepthOrArraySize = layers;
        description.mIsArray = layers > 1;
        description.mFlags = TextureFlags::RenderTargetShaderResource;
        return mDevice->CreateTexture("Target", description, ResourceHeapType::Upload, 0);
    }

    // Records a pass into `target`, cleared to zero, with one pipeline made from `library`.
    template <typename Record>
    void RenderPass(Texture& target, GraphicsPipelineDescription description, Record&& record) {
        // The library, shaders and pipeline are made anew for each pass from mLibraryName, so a
        // test changes the program by setting that name before calling.
        auto library = mDevice->CreateShaderLibraryWithName(mLibraryName);
        auto vertex = library->GetShader(ShaderType::Vertex);
        auto pixel = library->GetShader(ShaderType::Pixel);
        description.mVertexShader = vertex.get();
        description.mPixelShader = pixel.get();
        description.mRenderTargetDescription.mNumRenderTargets = 1;
        description.mRenderTargetDescription.mRenderTargets[0].mFormat = target.GetDescription().mFormat;
        auto pipeline = mDevice->CreateGraphicsPipelineState(mLibraryName, description);
        // One render-target view taken from the context's render-target heap; the range stays
        // alive until the pass has executed.
        auto range = mContext->mRenderTargetHeap->GetDescriptorRange(1);
        mDevice->CreateRenderTargetView(*range, 0, target);
        RenderPassDescription pass;
        // Copies only the render-target part of the pipeline description into the pass, so the
        // pipeline and the pass agree on count and format.
        static_cast<RenderTargetDescription&>(pass) = description.mRenderTargetDescription;
        pass.mRenderTargets[0].mLoadAction = LoadAction::Clear;
        pass.mColorAttachments = range.get();
        auto encoder = mList->CreateGraphicsCommandEncoder(pass);
        record(*encoder, *pipeline);
        encoder->EndEncoding();
        // Executes and waits, so the target can be read as soon as this returns.
        Execute();
    }

    // The list is moved out and replaced before submission, so mList is a fresh list for the next
    // recording even when execution throws.
    void Execute() {
        tq::UniquePtr<CommandList> list = std::move(mList);
        mList = mContext->mCommandQueue->CreateCommandList("Test");
        mContext->mCommandQueue->ExecuteAndWait(*list);
    }

    // Reads level 0 of one slice straight from the texture's memory, taking texels as 16 bytes as
    // in the default R32G32B32A32_FLOAT target; for a 4 × 4 target this copies 16 vectors starting
    // at offset + slice × bytesPerSlice.
    static std::vector<glm::vec4> Texels(Texture& texture, int slice = 0) {
        const mtl::Texture& metal = dynamic_cast<TextureMetal&>(texture).GetTexture();
        const mtl::TextureLevelLayout& level = metal.levelLayout(0);
        std::vector<glm::vec4> texels(level.width * level.height);
        std::memcpy(texels.data(), metal.memory().gpu() + level.offset + slice * level.bytesPerSlice,
                    texels.size() * sizeof(glm::vec4));
        return texels;
    }

    tq::UniquePtr<Render> mRender;
    Device* mDevice = nullptr;
    Device::Context* mContext = nullptr;
    tq::UniquePtr<CommandList> mList;
    std::string mLibraryName = "ArgumentProbe";
};

// Each word equals its own index, so a word read from byte b holds b / 4.
std::vector<uint32_t> Counting(uint32_t count) {
    std::vector<uint32_t> words(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = i;
    return words;
}

// The three bindings are checked through the words left in out: because the source counts up, each
// word tells the byte a binding started at, giving 40 / 4 = 10, 160 / 4 = 40 and 256 / 4 = 64.
TEST_F(EncoderTest, TableAndRootViewOffsets) {
    auto library = mDevice->CreateShaderLibraryWithName("CopyFirstWords");
    auto kernel = library->GetShader(ShaderType::Compute);
    auto signature = mDevice->CreateRootSignature("Offsets");
    signature->AddUnorderedAccessBufferView(0, ShaderVisibility::All);                         // buffer 0
    signature->AddDescriptorTable({{DescriptorRangeType::Buffer, 2, 1}}, ShaderVisibility::All);  // buffers 1, 2
    signature->AddConstantBufferView(3, ShaderVisibility::All);                                // buffer 3
    signature->AddDescriptorTable({{DescriptorRangeType::Buffer, 0, 4}}, ShaderVisibility::All);  // nothing
    auto pipeline = mDevice->CreateComputePipelineState("Offsets", {signature.get(), kernel.get(), 0});
    auto source = Upload(Counting(128));
    auto out = Shared(12);
    // Two descriptors from the context's shader-visible heap; the table at parameter 1 reads both,
    // starting at slot 0.
    auto range = mContext->mCbvSrvUavHeap->GetDescriptorRange(2);
    mDevice->CreateShaderResourceBufferView(*range, 0, *source, 10, 4, 0);   // stride 0: × 4 → byte 40
    mDevice->CreateShaderResourceBufferView(*range, 1, *source, 10, 4, 16);  // byte 160
    auto empty = mContext->mCbvSrvUavHeap->GetDescriptorRange(0);
    auto encoder = mList->CreateComputeCommandEncoder();
    encoder->SetRootSignature(*signature);
    encoder->SetRootUnorderedAccessBufferView(0, *out, 0);
    encoder->SetRootDescriptorTable(1, *range, 0);
    encoder->SetRootConstantBufferView(2, *source, 256);  // a root view's offset is taken as given
    encoder->SetRootDescriptorTable(3, *empty, 5);        // 0 descriptors: the range is not read
    encoder->SetPipelineState(*pipeline);
    encoder->Dispatch(1, 1, 1, 1, 1, 1);
    encoder->EndEncoding();
    Execute();
    const uint32_t* words = static_cast<const uint32_t*>(out->Map(0, 0));
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(words[1], 40u);
    EXPECT_EQ(words[2], 64u);
}

TEST_F(EncoderTest, VisibilityChoosesTheStages) {
    // Vertex-only and pixel-only tables both take index 0 of their own stage.
    auto signature = mDevice->CreateRootSignature("Probe");
    signature->AddDescriptorTable({{DescriptorRangeType::Buffer, 1, 0}}, ShaderVisibility::Vertex);
    signature->AddDescriptorTable({{DescriptorRangeType::Buffer, 1, 1}}, ShaderVisibility::Pixel);
    auto quarter = Upload({0x3E800000u});  // 0.25f
    auto half = Upload({0x3F000000u});     // 0.5f
    // Slot 0 holds the quarter for the vertex-only table and slot 1 the half for the pixel-only
    // table, which starts at slot 1 of the same range.
    auto range = mContext->mCbvSrvUavHeap->GetDescriptorRange(2);
    mDevice->CreateConstantBufferView(*range, 0, *quarter, 0, 4);
    mDevice->CreateConstantBufferView(*range, 1, *half, 0, 4);
    auto target = Target();
    RenderPass(*target, {}, [&](GraphicsCommandEncoder& encoder, GraphicsPipelineState& pipeline) {
        encoder.SetRootSignature(*signature);
        encoder.SetRootDescriptorTable(0, *range, 0);
        encoder.SetRootDescriptorTable(1, *range, 1);
        encoder.SetPipelineState(pipeline);
        encoder.Draw(PrimitiveTopology::TriangleList, 0, 3);
    });
    // Texel 5 is row 1, column 1 of the 4 × 4 target; 0.25 in red and 0.5 in green show that each
    // table reached its own stage.
    EXPECT_EQ(Texels(*target)[5], glm::vec4(0.25f, 0.5f, 0, 1));
}

TEST_F(EncoderTest, VertexBuffersSitAt25PlusSlotAndIndexedDrawsReadFromTheirOffset) {
    mLibraryName = "StageIn";
    // 20 bytes per vertex, 16 for the position and 4 for the colour, matching the stride of 20
    // passed with the vertex buffer and the offsets 0 and 16 in the input layout.
    struct Vertex {
        float position[4];
        uint8_t colour[4];
    };
    // The three positions form one triangle that covers the whole clip square, so texel 0 is red
    // whichever triangles the indices form.
    const std::vector<Vertex> vertices = {{{-1, 1, 0, 1}, {255, 0, 0, 255}},
                                          {{3, 1, 0, 1}, {255, 0, 0, 255}},
                                          {{-1, -3, 0, 1}, {255, 0, 0, 255}}};
    auto buffer = mDevice->CreateBuffer("Vertices", int(vertices.size() * sizeof(Vertex)), ResourceHeapType::Upload, 0,
                                        BufferFlags::None);
    std::memcpy(buffer->Map(0, 0), vertices.data(), vertices.size() * sizeof(Vertex));
    buffer->Unmap();
    // 32-bit indices: the view starts at byte 8, the draw at index 6, so reading starts at byte 32;
    // any index before it would fetch outside the vertex buffer and fail the list.
    std::vector<uint32_t> indices(20, 0xFFFFFFu);
    // Indices 8 to 19 cycle 2, 0, 1, so each triple names all three vertices; the earlier words
    // keep the fill value.
    for (uint32_t i = 8; i < 20; ++i) indices[i] = i % 3;
    auto indexBuffer = Upload(indices);
    GraphicsPipelineDescription description;
    // Both attributes come from input slot 2, the slot given to SetVertexBuffer below.
    description.mInputLayout = {{"POSITION", 0, Format::R32G32B32A32_FLOAT, 2, 0},
                                {"COLOR", 0, Format::R8G8B8A8_UNORM, 2, 16}};
    auto target = Target();
    RenderPass(*target, description, [&](GraphicsCommandEncoder& encoder, GraphicsPipelineState& pipeline) {
        // Setting a vertex buffer fails until a pipeline is set; the same view is accepted right
        // after SetPipelineState.
        EXPECT_TQ_FAILURE(encoder.SetVertexBuffer({buffer.get(), 0, 60, 20}, 2), "Pipeline set is not set");
        encoder.SetPipelineState(pipeline);
        encoder.SetVertexBuffer({buffer.get(), 0, 60, 20}, 2);
        encoder.SetIndexBuffer({indexBuffer.get(), 8, 48, IndexFormat::UInt32});
        encoder.DrawIndexed(PrimitiveTopology::TriangleList, 6, 12);
    });
    EXPECT_EQ(Texels(*target)[0], glm::vec4(1, 0, 0, 1));
}

TEST_F(EncoderTest, RangesOutsideTheirBuffersFailTheList) {
    mLibraryName = "StageIn";
    auto indexBuffer = Upload({0, 1, 2});
    GraphicsPipelineDescription description;
    description.mInputLayout = {{"POSITION", 0, Format::R32G32B32A32_FLOAT, 0, 0},
                                {"COLOR", 0, Format::R8G8B8A8_UNORM, 0, 16}};
    // Runs one draw in a fresh pass and returns the failure text, or "no failure", so each case
    // checks its message without ending the test.
    auto run = [&](auto&& draw) {
        auto target = Target();
        try {
            RenderPass(*target, description, [&](GraphicsCommandEncoder& encoder, GraphicsPipelineState& pipeline) {
                encoder.SetPipelineState(pipeline);
                draw(encoder);
            });
        } catch (const tq::Exception& failure) {
            return std::string(failure.what());
        }
        return std::string("no failure");
    };
    // firstIndex × 4 overflows 32 bits; the range lies far outside the buffer.
    EXPECT_THAT(run([&](GraphicsCommandEncoder& encoder) {
                    encoder.SetIndexBuffer({indexBuffer.get(), 0, 12, IndexFormat::UInt32});
                    // 0x40000001 × 4 = 4294967300, which the message prints in full rather than
                    // reduced modulo 2^32 to 4.
                    encoder.DrawIndexed(PrimitiveTopology::TriangleList, 0x40000001, 3);
                }),
                HasSubstr("3 indices from byte 4294967300 lie outside the index buffer \"Upload\" (12 bytes)"));
    // Slot 6 would be argument 31, beyond the 31 buffer arguments.
    EXPECT_THAT(run([&](GraphicsCommandEncoder& encoder) {
                    // Slot 6 maps to buffer argument 25 + 6 = 31, one past the last.
                    encoder.SetVertexBuffer({indexBuffer.get(), 0, 12, 4}, 6);
                }),
                HasSubstr("setVertexBuffer: buffer index 31 is beyond the 31 buffer arguments"));
}

TEST_F(EncoderTest, FailuresNameTheirMessageAndFunction) {
    auto signature = mDevice->CreateRootSignature("Errors");
    // Parameters 0 to 2 are a constant, a table and a constant-buffer view, so each Set call below
    // can be aimed at a parameter of the wrong kind.
    signature->AddConstants(1, 0, ShaderVisibility::All);                                      // 0
    signature->AddDescriptorTable({{DescriptorRangeType::Buffer, 1, 1}}, ShaderVisibility::All);  // 1
    signature->AddConstantBufferView(2, ShaderVisibility::All);                                // 2
    auto buffer = Upload({0});
    auto texture = Target();
    // A fresh range of one descriptor whose slot stays unwritten until the render-target case
    // writes it; the graphics part further down relies on that write.
    auto range = mContext->mCbvSrvUavHeap->GetDescriptorRange(1);
    auto compute = mList->CreateComputeCommandEncoder();
    struct Case {
        std::function<void()> call;
        const char* message;
        const char* function;
    };
    // Before any signature is set, each call is stopped by the same check.
    const Case noSignature[] = {
        {[&] { compute->SetRoot32BitConstant(0, 1); }, "Root signature is not set", "CheckRootSignature"},
        {[&] { compute->SetRootDescriptorTable(1, *range, 0); }, "Root signature is not set", "CheckRootSignature"},
    };
    for (const Case& c : noSignature) EXPECT_TQ_FAILURE(c.call(), c.message);
    compute->SetRootSignature(*signature);
    const Case cases[] = {
        {[&] { compute->SetRootDescriptorTable(0, *range, 0); }, "Root parameter #0 is not of type DescriptorTable",
         "SetRootDescriptorTable"},
        {[&] { compute->SetRoot32BitConstants(1, 1, "abcd"); }, "Root parameter #1 is not of type Constants",
         "SetRoot32BitConstants"},
        {[&] { compute->SetRootConstantBufferView(0, *buffer, 0); },
         "Root parameter #0 is not of type ConstantBufferView", "SetRootConstantBufferView"},
        {[&] { compute->SetRootShaderResourceBufferView(2, *buffer, 0); },
         "Root parameter #2 is a table and not of type ShaderResourceView", "SetRootShaderResourceBufferView"},
        {[&] { compute->SetRootUnorderedAccessBufferView(2, *buffer, 0); },
         "Root parameter #2 is a table and not of type UnorderedAccessBufferView", "SetRootUnorderedAccessBufferView"},
        {[&] { compute->SetRootDescriptorTable(1, *range, 0); }, "Unexpected desriptor type", "SetComputeShaderResource"},
        {[&] {
             mDevice->CreateRenderTargetView(*range, 0, *texture);
             compute->SetRootDescriptorTable(1, *range, 0);
         },
         "Render target desriptor can't be bound to a shader", "SetComputeShaderResource"},
        {[&] { GetLoadActionMetal(static_cast<LoadAction>(3)); }, "Failed to get Metal load action", "GetLoadActionMetal"},
    };
    // Each failure must carry both its message and the function that threw, so a message shared by
    // two functions still identifies the place.
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no failure: " << c.message;
        } catch (const tq::Exception& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(FailureText(c.message)));
            EXPECT_THAT(failure.what(), HasSubstr(std::string("Throw in function ") + c.function + "()"));
        }
    }
    // The compute encoder is ended before RenderPass opens a graphics encoder on the same list and
    // executes it.
    compute->EndEncoding();

    auto target = Target();
    RenderPass(*target, {}, [&](GraphicsCommandEncoder& encoder, GraphicsPipelineState&) {
        // These draws are tried before any index buffer or pipeline is set; only their failures
        // are wanted, and the pass ends with nothing drawn.
        EXPECT_TQ_FAILURE(encoder.DrawIndexed(PrimitiveTopology::TriangleList, 0, 3), "Index buffer is not set");
        EXPECT_TQ_FAILURE(encoder.Draw(static_cast<PrimitiveTopology>(0), 0, 3),
                          "Failed to get the Metal primitive type for the value of 0");
        // The range's slot 0 still holds the render-target view written in the compute cases, so
        // the graphics path refuses it in its own function.
        encoder.SetRootSignature(*signature);
        try {
            encoder.SetRootDescriptorTable(1, *range, 0);  // still the render-target view
            ADD_FAILURE() << "no failure";
        } catch (const tq::Exception& failure) {
            EXPECT_THAT(failure.what(), HasSubstr("Throw in function SetGraphicsShaderResource()"));
            EXPECT_THAT(failure.what(), HasSubstr(FailureText("Render target desriptor can't be bound to a shader")));
        }
    });
}

// The parameter true gives a device with unified memory, and false gives one without.
class ReadbackSyncTest : public EncoderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadbackSyncTest, TwoCopiesIntoOneReadbackBufferSyncItOnceOnADiscreteDevice) {
    const bool unified = GetParam();
    auto config = mtl::DefaultDeviceConfig();
    config.unifiedMemory = unified ? mtl::UnifiedMemory::Present : mtl::UnifiedMemory::Absent;
    // Swaps in a render built from the changed configuration; Use releases the fixture's default
    // render.
    Use(MakeRender({config}));
    auto source = Upload(Counting(8), ResourceHeapType::Upload);
    auto readback = mDevice->CreateBuffer("Readback", 32, ResourceHeapType::Readback, 1, BufferFlags::None);
    // The count is global, so only its change across the execution is compared.
    const size_t before = mtl::test::SynchronizeResourceCount();
    auto copy = mList->CreateCopyCommandEncoder();
    copy->CopyBuffer(*readback, *source);
    copy->CopyBuffer(*readback, *source);
    copy->EndEncoding();
    Execute();
    // Two copies into one readback buffer cost a single synchronisation on the discrete device and
    // none with unified memory.
    EXPECT_EQ(mtl::test::SynchronizeResourceCount() - before, unified ? 0u : 1u);
    // Word 7 of the eight counting words shows that the copy landed.
    EXPECT_EQ(static_cast<const uint32_t*>(readback->Map(0, 0))[7], 7u);
}

INSTANTIATE_TEST_SUITE_P(Memory, ReadbackSyncTest, ::testing::Values(false, true));

// An 8 × 6 RGBA8 array of two slices, with 4 bytes per texel.
TEST_F(EncoderTest, SubRectangleRoundTripThroughSlice1) {
    TextureDescription description;
    description.mFormat = Format::R8G8B8A8_UNORM;
    description.mWidth = 8;
    description.mHeight = 6;
    description.mDepthOrArraySize = 2;
    description.mIsArray = true;
    auto texture = mDevice->CreateTexture("Array", description, ResourceHeapType::Default, 0);
    // A 3 × 2 block written at (4, 3) of slice 1, read back into a 5-texel-wide buffer at (1, 1).
    const Footprint source{3, 2, 12, 24};
    std::vector<uint32_t> block = {0x11, 0x12, 0x13, 0x21, 0x22, 0x23};
    auto upload = Upload(block);
    // 5 × 3 texels with 20-byte rows and 60 bytes in all, the size of the readback buffer.
    const Footprint destination{5, 3, 20, 60};
    auto readback = mDevice->CreateBuffer("Readback", 60, ResourceHeapType::Readback, 1, BufferFlags::None);
    auto copy = mList->CreateCopyCommandEncoder();
    copy->CopyToTextureFromBuffer(*texture, {0, 1}, 4, 3, *upload, source, 0);
    // Reads the same 3 × 2 block from (4, 3) of slice 1 and places it at (1, 1) of the
    // destination, so 0x11 lands at word 1 × 5 + 1 = 6 and 0x21 at word 11.
    copy->CopyToBufferFromTexture(*readback, destination, 0, 1, 1, *texture, {0, 1}, 4, 3, 3, 2);
    copy->EndEncoding();
    Execute();
    const uint32_t* words = static_cast<const uint32_t*>(readback->Map(0, 0));
    // Words outside the block were never written and are expected to read as zero.
    const std::vector<uint32_t> expected = {0, 0,    0,    0,    0,  //
                                            0, 0x11, 0x12, 0x13, 0,  //
                                            0, 0x21, 0x22, 0x23, 0};
    EXPECT_EQ(std::vector<uint32_t>(words, words + 15), expected);
}

}  // namespace
}  // namespace gpu_test
