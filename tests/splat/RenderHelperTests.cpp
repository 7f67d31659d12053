// The GPU wrappers of the splat renderer: Buffer and StructuredBuffer, ComputeProgram and Shader,
// on the stand-in device with the effect's program registry.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "PluginBase/Render/General/RootSignatureGeneral.h"
#include "RenderHelper/Buffer.h"
#include "RenderHelper/ComputeProgram.h"
#include "RenderHelper/Shader.h"
#include "RenderHelper/StructuredBuffer.h"

namespace {

using tq::render::BufferFlags;
using tq::render::ResourceHeapType;

// Fixture that gives each test a device and an eight-slot range from the thread's CBV/SRV/UAV
// heap, where the view tests write their descriptors.
class RenderHelperTest : public gpu_test::DeviceTest {
protected:
    // An Upload-heap buffer named "Data". Only the element size and the flags vary between the
    // tests that use it.
    Buffer MakeBuffer(int32_t elementSize, BufferFlags flags = BufferFlags::None) {
        return Buffer(mDevice, "Data", elementSize, ResourceHeapType::Upload, 3, flags);
    }

    // The tests read descriptors back through the general range type. This reference dynamic_cast
    // throws std::bad_cast if the heap hands out another range kind.
    tq::render::DescriptorRangeGeneral& Range() {
        return dynamic_cast<tq::render::DescriptorRangeGeneral&>(*mRange);
    }

    // Members initialise in declaration order: mDevice refers into mRender and mRange is drawn
    // from mDevice's heap, so this order must stay. Destruction runs in reverse, so the range goes
    // back to its heap before the render object is destroyed.
    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& mDevice = mRender->GetAnyDevice();
    tq::UniquePtr<tq::render::DescriptorRange> mRange =
        mDevice.GetCurrentThreadContext().mCbvSrvUavHeap->GetDescriptorRange(8);
};

// Buffer keeps its GPU allocation across smaller requests and reallocates only when count times
// element size exceeds the current size.
TEST_F(RenderHelperTest, BuffersGrowOnlyWhenARequestNeedsMoreBytes) {
    Buffer buffer(mDevice, "Data", 4, ResourceHeapType::Upload, 3, BufferFlags::None);
    struct Step {
        uint64_t count;
        bool created;
        int bytes;
    };
    // Null before the loop, so the first step's allocation always differs from it.
    const tq::render::Buffer* previous = nullptr;
    // Traced with element size 4: 10 elements allocate 40 bytes; 5 fit and keep them; 11 need 44
    // and reallocate; 0 fits and keeps 44. GetCount follows each request even when no allocation
    // happens.
    for (const Step step : {Step{10, true, 40}, Step{5, false, 40}, Step{11, true, 44}, Step{0, false, 44}}) {
        SCOPED_TRACE(step.count);
        EXPECT_EQ(buffer.CreateIfRequred(step.count), step.created);
        EXPECT_EQ(buffer.GetCount(), static_cast<int32_t>(step.count));
        EXPECT_EQ(buffer.GetBuffer().GetSize(), step.bytes);
        EXPECT_EQ(buffer.GetBuffer().GetName(), "Data");
        // The wrapped buffer's address changes exactly when CreateIfRequred reports a new
        // allocation.
        EXPECT_EQ(&buffer.GetBuffer() == previous, !step.created);
        previous = &buffer.GetBuffer();
    }
}

// An element size of 0 is sized as 4 bytes, so 3 elements take 12. A byte request of 10 with
// 4-byte elements rounds up to 3 elements, which is 12 bytes.
TEST_F(RenderHelperTest, SizesCountElementSizeZeroAsFourAndRoundBytesUpToElements) {
    Buffer zeroSized = MakeBuffer(0);
    zeroSized.CreateIfRequred(3);
    EXPECT_EQ(zeroSized.GetBuffer().GetSize(), 12);

    Buffer words = MakeBuffer(4);
    words.CreateIfRequredWithSizeInBytes(10);
    EXPECT_EQ(words.GetCount(), 3);
    EXPECT_EQ(words.GetBuffer().GetSize(), 12);

    // An empty request still leaves one element to bind, and keeps its count of 0.
    Buffer empty = MakeBuffer(40);
    // A fresh buffer reports creation even for 0 elements, and allocates a single element of 40
    // bytes.
    EXPECT_TRUE(empty.CreateIfRequred(0));
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.GetBuffer().GetSize(), 40);
}

// A size above 2,147,483,647 bytes raises an error and leaves the previous allocation and count in
// place.
TEST_F(RenderHelperTest, ARequestAboveTheLargestBufferFailsAndKeepsTheBuffer) {
    Buffer records(mDevice, "ExportSplatData", 252, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
    records.CreateIfRequred(100);
    const tq::render::Buffer* kept = &records.GetBuffer();
    // 8,521,800 elements of 252 bytes give 2,147,493,600 bytes, just above the limit. For the
    // later byte request, 2,147,483,648 bytes round up to 8,521,761 elements, which is
    // 2,147,483,772 bytes.
    EXPECT_TQ_FAILURE(records.CreateIfRequred(8'521'800),
                      "The GPU buffer \"ExportSplatData\" would need 2147493600 bytes, more than the maximum of "
                      "2147483647");
    // After the failure the wrapper still holds the 100-element allocation of 25,200 bytes.
    EXPECT_EQ(&records.GetBuffer(), kept);
    EXPECT_EQ(records.GetCount(), 100);
    // A size in bytes just above the limit counts whole elements.
    EXPECT_TQ_FAILURE(records.CreateIfRequredWithSizeInBytes(2147483648),
                      "The GPU buffer \"ExportSplatData\" would need 2147483772 bytes, more than the maximum of "
                      "2147483647");
}

// StructuredBuffer takes its element size from sizeof(T) and maps as T*, so writes through DoMap
// land at whole-element offsets.
TEST_F(RenderHelperTest, StructuredBuffersMapAsTheirElementType) {
    struct Record {
        uint32_t a;
        float b;
        uint16_t c[6];
    };
    StructuredBuffer<Record> records(mDevice, "Records", ResourceHeapType::Upload, 3, BufferFlags::None);
    records.CreateIfRequred(2);
    // Record is 4 + 4 + 6 × 2 = 20 bytes, so two of them take 40.
    EXPECT_EQ(records.GetBuffer().GetSize(), 2 * static_cast<int>(sizeof(Record)));
    Record* mapped = records.DoMap();
    mapped[1].b = 2.5f;
    records.Unmap();
    // Mapping a second time returns the written value, so the write survived the unmap.
    EXPECT_EQ(reinterpret_cast<const Record*>(records.DoMap())[1].b, 2.5f);
    records.Unmap();

    // AddPadding rounds a type up to whole multiples of 256 bytes: 20 becomes 256 and 600 becomes
    // 768.
    static_assert(sizeof(AddPadding<Record>) == 256);
    struct Big {
        uint8_t bytes[600];
    };
    static_assert(sizeof(AddPadding<Big>) == 768);
}

// Each BufferType value writes the matching descriptor kind into its range slot.
TEST_F(RenderHelperTest, BufferViewsOfEachType) {
    using Type = tq::render::DescriptorRangeGeneral::DescriptorType;
    Buffer buffer = MakeBuffer(16, BufferFlags::AllowUnorderedAccess);
    buffer.CreateIfRequred(6);

    // A constant view covers the whole buffer: 6 elements × 16 bytes = 96.
    buffer.DoCreateBufferView(*mRange, 0, BufferType::ConstantBuffer);
    ASSERT_EQ(Range().GetDescriptorType(0), Type::ConstantBufferView);
    EXPECT_EQ(Range().GetConstantBufferView(0).mBuffer, &buffer.GetBuffer());
    EXPECT_EQ(Range().GetConstantBufferView(0).mOffset, 0);
    EXPECT_EQ(Range().GetConstantBufferView(0).mSize, 96);

    // Shader-resource and unordered-access views describe the buffer in elements rather than
    // bytes: first 0, count 6, stride 16.
    buffer.DoCreateBufferView(*mRange, 1, BufferType::ShaderResource);
    ASSERT_EQ(Range().GetDescriptorType(1), Type::ShaderResourceBufferView);
    const auto shaderResource = Range().GetShaderResourceBufferView(1);
    EXPECT_EQ(std::pair(shaderResource.mFirstElement, shaderResource.mNumElements), std::pair(0, 6));
    EXPECT_EQ(shaderResource.mStride, 16);

    buffer.DoCreateBufferView(*mRange, 2, BufferType::UnorderedAccess);
    ASSERT_EQ(Range().GetDescriptorType(2), Type::UnorderedAccessBufferView);
    const auto unorderedAccess = Range().GetUnorderedAccessBufferView(2);
    EXPECT_EQ(std::pair(unorderedAccess.mFirstElement, unorderedAccess.mNumElements), std::pair(0, 6));
    EXPECT_EQ(unorderedAccess.mStride, 16);

    // A value outside the enumeration writes nothing, so the slot keeps type None.
    buffer.DoCreateBufferView(*mRange, 3, static_cast<BufferType>(7));
    EXPECT_EQ(Range().GetDescriptorType(3), Type::None);
}

// Views are checked against the buffer's flags and stride before anything is written.
TEST_F(RenderHelperTest, BufferViewsRefuseAMissingFlagAndAConstantViewWithoutStride) {
    Buffer plain = MakeBuffer(16);
    plain.CreateIfRequred(1);
    EXPECT_TQ_FAILURE(plain.DoCreateBufferView(*mRange, 0, BufferType::UnorderedAccess),
                      "Failed to create an UA buffer view because of missing flag BufferFlags::AllowUnorderedAccess");
    // Element size 0 still sizes one element as 4 bytes, but the constant view sees a stride of 0
    // and is refused.
    Buffer bytes = MakeBuffer(0);
    bytes.CreateIfRequred(1);
    EXPECT_TQ_FAILURE(bytes.DoCreateBufferView(*mRange, 0, BufferType::ConstantBuffer),
                      "Failed to create an constant buffer view because of wrong structure stride value 0");
}

// Records which root parameter each binding reaches.
class RecordingEncoder final : public tq::render::ComputeCommandEncoder {
public:
    using ComputeCommandEncoder::ComputeCommandEncoder;

    // Each override logs its kind, root parameter index and offset, value or count, so the test
    // can compare the whole call sequence at once.
    void SetRootDescriptorTable(int index, const tq::render::DescriptorRange&, int offset) override {
        calls.emplace_back("table", index, offset);
    }
    void SetRoot32BitConstant(int index, uint32_t value) override { calls.emplace_back("constant", index, value); }
    void SetRoot32BitConstants(int index, int count, const void*) override {
        calls.emplace_back("constants", index, count);
    }
    void SetRootConstantBufferView(int index, tq::render::Buffer&, int offset) override {
        calls.emplace_back("cbv", index, offset);
    }
    void SetRootShaderResourceBufferView(int index, tq::render::Buffer&, int offset) override {
        calls.emplace_back("srv", index, offset);
    }
    void SetRootUnorderedAccessBufferView(int index, tq::render::Buffer&, int offset) override {
        calls.emplace_back("uav", index, offset);
    }
    // Calls the test does not inspect are accepted and dropped.
    void SetPipelineState(tq::render::ComputePipelineState&) override {}
    void SetRootSignature(tq::render::RootSignature&) override {}
    void Dispatch(int, int, int, int, int, int) override {}
    void EndEncoding() override {}

    // Entries are (kind, parameter index, offset or value or count), in call order.
    std::vector<std::tuple<std::string, int, int64_t>> calls;
};

// ComputeProgram numbers root parameters in the order they are added and maps each shader register
// to its parameter.
TEST_F(RenderHelperTest, RootParametersAreAddressedByRegister) {
    using tq::render::DescriptorRangeType;
    // The name selects an embedded shader library. An unknown name throws, as a later test checks.
    ComputeProgram program(mDevice, "FfxParallelSortCount", 0);
    program.DoAddDescriptorTable(DescriptorRangeType::Texture, 2, 12);
    program.DoAddDescriptorTable(DescriptorRangeType::Sampler, 1, 14);
    program.DoAddConstants(2, 6);
    EXPECT_EQ(program.GetParameterIndex(12), 0);
    EXPECT_EQ(program.GetParameterIndex(14), 1);
    EXPECT_EQ(program.GetParameterIndex(6), 2);

    const auto& signature = dynamic_cast<const tq::render::RootSignatureGeneral&>(program.GetRootSignature());
    EXPECT_EQ(signature.GetName(), "FfxParallelSortCount");
    ASSERT_EQ(signature.GetNumParameters(), 3);
    for (int index = 0; index < 3; ++index) {
        // A texture, a sampler and a buffer: each kind numbers its Metal arguments from 0.
        EXPECT_EQ(signature.GetMetalComputeShaderIndex(index), 0);
        EXPECT_EQ(signature.GetParameterVisibility(index), tq::render::ShaderVisibility::All);
    }
    // The table holds two texture descriptors, and the constants parameter holds two 32-bit words.
    EXPECT_EQ(signature.GetDescriptorRangeNumDescriptors(0), 2);
    EXPECT_EQ(signature.GetNum32BitConstants(2), 2);

    // Buffer-kind parameters continue the Metal buffer numbering after the constants. The CBV gets
    // 1, the SRV 2, the UAV on register 8 gets 3 and the second UAV on register 6 gets 4.
    program.DoAddConstantBufferView(11);
    program.DoAddShaderResourceBufferView(1);
    program.DoAddUnorderedAccessBufferView(8);
    program.DoAddUnorderedAccessBufferView(6);  // added again: the register names the later one
    // Register 6 now resolves to parameter 6 instead of the constants at 2.
    EXPECT_EQ(program.GetParameterIndex(6), 6);
    EXPECT_EQ(signature.GetMetalComputeShaderIndex(6), 4);

    auto list = mDevice.GetCurrentThreadContext().mCommandQueue->CreateCommandList("Record");
    RecordingEncoder encoder(*list);
    Buffer buffer = MakeBuffer(4);
    buffer.CreateIfRequred(1);
    const uint32_t values[2] = {1, 2};
    // Each DoSet call converts the register to a parameter index before forwarding (12→0, 6→6,
    // 11→3, 1→4, 8→5). Offsets and values pass through unchanged.
    program.DoSetRootDescriptorTable(encoder, 12, *mRange, 1);
    program.DoSetRoot32BitConstant(encoder, 6, 7);
    program.DoSetRoot32BitConstants(encoder, 6, 2, values);
    program.DoSetRootConstantBufferView(encoder, 11, buffer.GetBuffer(), 256);
    program.DoSetRootShaderResourceBufferView(encoder, 1, buffer.GetBuffer(), 8);
    program.DoSetRootUnorderedAccessBufferView(encoder, 8, buffer.GetBuffer(), 4);
    const std::vector<std::tuple<std::string, int, int64_t>> expected{
        {"table", 0, 1}, {"constant", 6, 7}, {"constants", 6, 2}, {"cbv", 3, 256}, {"srv", 4, 8}, {"uav", 5, 4}};
    EXPECT_EQ(encoder.calls, expected);

    // Register 3 was never added. A setter given an unknown register fails in the same lookup,
    // before it reaches the encoder.
    EXPECT_TQ_FAILURE(program.GetParameterIndex(3), "Failed to get the parameter index by register index of 3");
    EXPECT_TQ_FAILURE(program.DoSetRoot32BitConstant(encoder, 9, 0),
                      "Failed to get the parameter index by register index of 9");
}

// GetPipelineState builds the pipeline on the first call and returns the same object afterwards.
// The pipeline carries the program name, root signature and thread-group size given to the
// constructor.
TEST_F(RenderHelperTest, ThePipelineIsMadeOnceWithTheProgramsSettings) {
    ComputeProgram program(mDevice, "FfxParallelSortScan", 256);
    tq::render::ComputePipelineState& pipeline = program.GetPipelineState();
    EXPECT_EQ(&program.GetPipelineState(), &pipeline);
    EXPECT_EQ(pipeline.GetName(), "FfxParallelSortScan");
    EXPECT_EQ(pipeline.GetDescription().mRootSignature, &program.GetRootSignature());
    EXPECT_EQ(pipeline.GetDescription().mMaxThreadsPerThreadgroup, 256);
}

// A known library without the requested stage fails in the function lookup; only the message
// prefix is compared.
TEST_F(RenderHelperTest, ProgramsAndShadersFailOnAnUnknownLibraryOrStage) {
    EXPECT_TQ_FAILURE(ComputeProgram(mDevice, "NoSuchProgram", 0), "Failed to get embedded shader \"NoSuchProgram\"");
    EXPECT_TQ_FAILURE(Shader(mDevice, "NoSuchProgram", tq::render::ShaderType::Compute),
                      "Failed to get embedded shader \"NoSuchProgram\"");
    EXPECT_TQ_FAILURE(Shader(mDevice, "FfxParallelSortScatter", tq::render::ShaderType::Vertex),
                      "Failed to get function ");
}

// A compute stage from a registered library is accepted by a pipeline built on a fresh root
// signature, and the pipeline keeps a pointer to that stage.
TEST_F(RenderHelperTest, AShaderTakesOneStageOfARegisteredLibrary) {
    Shader shader(mDevice, "FfxParallelSortScatterWave", tq::render::ShaderType::Compute);
    // The stage is usable: a pipeline takes it.
    auto signature = mDevice.CreateRootSignature("Scatter");
    auto pipeline = mDevice.CreateComputePipelineState("Scatter", {signature.get(), &shader.Get(), 0});
    EXPECT_EQ(pipeline->GetDescription().mComputeShader, &shader.Get());
}

}  // namespace
