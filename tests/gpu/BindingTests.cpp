/*
 * Checks the general descriptor and root-signature layers without drawing anything. A descriptor
 * heap hands out ranges from a fixed count and takes them back when a range is destroyed. A
 * range's slots remember the kind of view last written and refuse reads of another kind. Device
 * calls refuse objects of another implementation with a message naming the argument. A root
 * signature numbers its parameters' Metal argument indices per stage and per kind of binding. The
 * heap and signature tests build the general classes directly, while the others go through the
 * default render's device.
 */
#include <stdexcept>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "PluginBase/Render/General/RootSignatureGeneral.h"
#include "PluginBase/Render/Metal/CommandQueueMetal.h"

namespace {

using namespace tq::render;
using gpu_test::DeviceTest;

// With 4 descriptors, ranges of 3 and 1 use the whole budget, so a further request of 1 fails
// while a request of 0 still succeeds and yields an empty range.
TEST(DescriptorHeap, BudgetIsTakenAndGivenBack) {
    DescriptorHeapGeneral heap("Heap", DescriptorHeapType::CBV_SRV_UAV, 4);
    auto three = heap.GetDescriptorRange(3);
    auto one = heap.GetDescriptorRange(1);
    EXPECT_EQ(heap.GetFreeCount(), 0);
    EXPECT_TQ_FAILURE(heap.GetDescriptorRange(1),
                      "Failed to get a range of 1 descriptors (0 free descriptors)");
    auto empty = heap.GetDescriptorRange(0);
    EXPECT_EQ(dynamic_cast<DescriptorRangeGeneral&>(*empty).GetNumDescriptors(), 0);
    // Destroying a range returns its descriptors: 0 free plus 3 gives 3, while the range of 1
    // still holds its one.
    three.reset();
    EXPECT_EQ(heap.GetFreeCount(), 3);
    // A negative request would raise the budget.
    EXPECT_TQ_FAILURE(heap.GetDescriptorRange(-1),
                      "Failed to get a range of -1 descriptors (3 free descriptors)");
    // The refused request leaves the free count unchanged at 3.
    EXPECT_EQ(heap.GetFreeCount(), 3);
}

class DescriptorRangeTest : public DeviceTest {};

// Each slot keeps only the last view written to it, stored by value together with its kind; every
// getter checks that kind first and fails with the name of the kind it expected.
TEST_F(DescriptorRangeTest, DescriptorsAreWrittenByValueAndReadByKind) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    auto heap = device.CreateDescriptorHeap("Heap", DescriptorHeapType::CBV_SRV_UAV, 8);
    auto range = heap->GetDescriptorRange(3);
    auto& general = dynamic_cast<DescriptorRangeGeneral&>(*range);
    auto buffer = device.CreateBuffer("Constants", 256, ResourceHeapType::Upload, 0, BufferFlags::None);
    TextureDescription description;
    description.mFormat = Format::R8G8B8A8_UNORM;
    description.mWidth = description.mHeight = 2;
    auto texture = device.CreateTexture("Image", description, ResourceHeapType::Default, 0);
    auto sampler = device.CreateSampler("Sampler", SamplerDescription{});

    using Type = DescriptorRangeGeneral::DescriptorType;
    // A slot that has never been written reads as None.
    EXPECT_EQ(general.GetDescriptorType(0), Type::None);
    device.CreateConstantBufferView(*range, 0, *buffer, 64, 128);
    const auto view = general.GetConstantBufferView(0);
    EXPECT_EQ(view.mBuffer, buffer.get());
    EXPECT_EQ(view.mOffset, 64);
    EXPECT_EQ(view.mSize, 128);
    // Writing a texture view to slot 0 replaces the constant-buffer view there, so the old getter
    // now fails.
    device.CreateTextureView(*range, 0, *texture);  // written over the buffer view
    EXPECT_EQ(&general.GetTextureView(0), texture.get());
    EXPECT_TQ_FAILURE(general.GetConstantBufferView(0),
                      "Expected a descriptor of type ConstantBufferView");

    device.CreateUnorderedAccessTextureView(*range, 1, *texture);
    EXPECT_EQ(general.GetDescriptorType(1), Type::UnorderedAccessTextureView);
    EXPECT_TQ_FAILURE(general.GetTextureView(1), "Expected a descriptor of type TextureView");
    EXPECT_EQ(&general.GetUnorderedAccessTextureView(1), texture.get());

    // The last three arguments come back as first element 10, 20 elements and stride 16.
    device.CreateUnorderedAccessBufferView(*range, 2, *buffer, 10, 20, 16);
    const auto structured = general.GetUnorderedAccessBufferView(2);
    EXPECT_EQ(structured.mFirstElement, 10);
    EXPECT_EQ(structured.mNumElements, 20);
    EXPECT_EQ(structured.mStride, 16);
    EXPECT_TQ_FAILURE(general.GetShaderResourceBufferView(2),
                      "Expected a descriptor of type ShaderResourceBufferView");
    // Slot 2 is reused for a sampler, which replaces the unordered-access buffer view written just
    // before.
    device.CreateSamplerView(*range, 2, *sampler);
    EXPECT_EQ(&general.GetSamplerView(2), sampler.get());
    EXPECT_TQ_FAILURE(general.GetRenderTargetView(2), "Expected a descriptor of type RenderTargetView");

    // The range holds slots 0 to 2 only, so writing slot 3 or reading slot -1 throws
    // std::out_of_range rather than a render failure.
    EXPECT_THROW(device.CreateRenderTargetView(*range, 3, *texture), std::out_of_range);
    EXPECT_THROW(general.GetDescriptorType(-1), std::out_of_range);
}

// A range of another implementation is refused by name.
class ForeignRange : public DescriptorRange {};
// The overrides return null encoders and do nothing; the test only passes the list to the queue's
// Execute, whose down-cast is expected to fail.
class ForeignList : public CommandList {
public:
    ForeignList() : CommandList("Foreign") {}
    tq::UniquePtr<GraphicsCommandEncoder> CreateGraphicsCommandEncoder(const RenderPassDescription&) override {
        return nullptr;
    }
    tq::UniquePtr<ComputeCommandEncoder> CreateComputeCommandEncoder() override { return nullptr; }
    tq::UniquePtr<CopyCommandEncoder> CreateCopyCommandEncoder() override { return nullptr; }
    void SetDescriptorHeaps(DescriptorHeap&, DescriptorHeap*) override {}
};

// Each message quotes the parameter name of the refusing function, so the two device calls report
// different names, dstRange and descriptorRange, for the same kind of argument.
TEST_F(DescriptorRangeTest, DownCastsNameTheExpressionAndBothTypes) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    auto buffer = device.CreateBuffer("Buffer", 16, ResourceHeapType::Upload, 0, BufferFlags::None);
    auto sampler = device.CreateSampler("Sampler", SamplerDescription{});
    ForeignRange range;
    EXPECT_TQ_FAILURE(device.CreateShaderResourceBufferView(range, 0, *buffer, 0, 1, 4),
                      "Failed to convert \"dstRange\" of type \"DescriptorRange\" to type "
                      "\"DescriptorRangeGeneral\".");
    EXPECT_TQ_FAILURE(device.CreateSamplerView(range, 0, *sampler),
                      "Failed to convert \"descriptorRange\" of type \"DescriptorRange\" to type "
                      "\"DescriptorRangeGeneral\".");
    ForeignList list;
    // The default render's queue expects a CommandListMetal, so a list of any other class is
    // refused.
    EXPECT_TQ_FAILURE(device.GetCurrentThreadContext().mCommandQueue->Execute(list),
                      "Failed to convert \"commandList\" of type \"CommandList\" to type "
                      "\"CommandListMetal\".");
}

// Indices are counted separately per stage and per kind: buffers, textures and samplers. A vertex
// or pixel counter moves only for parameters visible to that stage, while the compute counter
// moves for every parameter. A table of two ranges yields two parameters, which is why seven
// additions give eight. Row 7 as a worked case: compute has passed the constants (0), the
// constant-buffer view (1) and the vertex-only buffer view (2), giving 3, while the pixel stage
// saw only the first two and gives 2.
TEST(RootSignature, MetalIndicesPerStageAndKindInOrderOfAdding) {
    RootSignatureGeneral signature("Signature");
    const auto all = ShaderVisibility::All;
    signature.AddConstants(2, 0, all);
    signature.AddDescriptorTable({{DescriptorRangeType::Texture, 2, 0}}, all);
    signature.AddDescriptorTable({{DescriptorRangeType::Sampler, 1, 0}}, all);
    signature.AddConstantBufferView(1, all);
    signature.AddDescriptorTable({{DescriptorRangeType::UnorderedAccessTexture, 3, 1},
                                  {DescriptorRangeType::Texture, 1, 4}},
                                 ShaderVisibility::Pixel);
    signature.AddShaderResourceBufferView(2, ShaderVisibility::Vertex);
    signature.AddUnorderedAccessBufferView(3, ShaderVisibility::Pixel);

    struct Row {
        RootSignatureGeneral::Type type;
        int vertex, pixel, compute;
    };
    using Type = RootSignatureGeneral::Type;
    // Unordered-access textures share the texture counter, so the pixel texture after the table of
    // 3 starts at 2 + 3 = 5; a stage that cannot see a parameter reports 0.
    const Row expected[] = {
        {Type::Constants, 0, 0, 0},          // buffer
        {Type::DescriptorTable, 0, 0, 0},    // textures 0 and 1
        {Type::DescriptorTable, 0, 0, 0},    // sampler
        {Type::ConstantBufferView, 1, 1, 1}, // buffer
        {Type::DescriptorTable, 0, 2, 2},    // pixel textures 2..4, vertex untouched
        {Type::DescriptorTable, 0, 5, 5},    // pixel texture after the table of 3
        {Type::ShaderResourceView, 2, 0, 2}, // vertex buffer, pixel untouched
        {Type::UnorderedAccessBufferView, 0, 2, 3},
    };
    ASSERT_EQ(signature.GetNumParameters(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(signature.GetParameterType(i), expected[i].type);
        EXPECT_EQ(signature.GetMetalVertexShaderIndex(i), expected[i].vertex);
        EXPECT_EQ(signature.GetMetalPixelShaderIndex(i), expected[i].pixel);
        EXPECT_EQ(signature.GetMetalComputeShaderIndex(i), expected[i].compute);
    }
    // Per-parameter queries return the values given when adding; parameter 5 is the second range
    // of the two-range table, with its own type and register.
    EXPECT_EQ(signature.GetNum32BitConstants(0), 2);
    EXPECT_EQ(signature.GetDescriptorRangeNumDescriptors(4), 3);
    EXPECT_EQ(signature.GetDescriptorRangeType(5), DescriptorRangeType::Texture);
    EXPECT_EQ(signature.GetParameterShaderRegister(5), 4);
    EXPECT_EQ(signature.GetParameterVisibility(6), ShaderVisibility::Vertex);
}

TEST(RootSignature, RefusalsAndQueriesOfTheWrongKind) {
    RootSignatureGeneral signature("Signature");
    signature.AddConstantBufferView(0, ShaderVisibility::All);
    // The value 6 is not a range type the signature can map, so the whole table is refused:
    // neither of its ranges is added and the count stays at 1.
    EXPECT_TQ_FAILURE(signature.AddDescriptorTable({{DescriptorRangeType::Texture, 1, 0},
                                                    {static_cast<DescriptorRangeType>(6), 1, 0}},
                                                   ShaderVisibility::All),
                      "Failed to get Metal shader index type");
    EXPECT_EQ(signature.GetNumParameters(), 1);
    // Parameter 0 is a constant-buffer view, so the table-only and constants-only queries all
    // fail.
    EXPECT_TQ_FAILURE(signature.GetDescriptorRangeType(0),
                      "Failed to get descriptor range type of not descriptor table parameter");
    EXPECT_TQ_FAILURE(signature.GetDescriptorRangeNumDescriptors(0),
                      "Failed to get number of descriptors of not descriptor table parameter");
    EXPECT_TQ_FAILURE(signature.GetNum32BitConstants(0),
                      "Failed to get number of constants of not constants table parameter");
    // Asked for a descriptor table as a whole, the lookup fails the same way as for the unmappable
    // range type.
    EXPECT_TQ_FAILURE(RootSignatureGeneral::GetIndexTypeByParameterType(
                          RootSignatureGeneral::Type::DescriptorTable),
                      "Failed to get Metal shader index type");
    // Only parameter 0 exists.
    EXPECT_THROW(signature.GetParameterType(1), std::out_of_range);
}

}  // namespace
