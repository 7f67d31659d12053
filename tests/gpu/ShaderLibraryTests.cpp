// Embedded program libraries: the registry, loading from the blobs, and shaders by stage.

#include "DeviceTestSupport.h"
#include "FrameworkPrograms.h"
#include "PluginBase/Render/Metal/ShaderLibraryMetal.h"
#include "TestPrograms.h"

namespace gpu_test {
namespace {

using namespace tq::render;

class ShaderLibraryTest : public DeviceTest {
protected:
    tq::UniquePtr<Render> mRender = Render::Create(GAPI::Default);
    // Bound after mRender because members are initialised in declaration order; declaring it above
    // mRender would dereference a still-empty pointer.
    Device& mDevice = mRender->GetAnyDevice();
};

// Registering a key twice fails and keeps the first record, which the data-pointer comparison
// proves. An unknown key fails with the same message whether it is looked up through the render or
// loaded through the device.
TEST_F(ShaderLibraryTest, RegistryKeepsTheFirstRecordAndNamesWhatIsMissing) {
    const EmbeddedShaderData first = mRender->GetEmbeddedShaderData("Histogram");
    EXPECT_EQ(first.mComputeEntry, "Histogram");
    EXPECT_TQ_FAILURE(mRender->SetEmbeddedShaderData("Histogram", EmbeddedShaderData{}),
                      "Embedded shader \"Histogram\" already registered");
    EXPECT_EQ(mRender->GetEmbeddedShaderData("Histogram").mData, first.mData);
    EXPECT_TQ_FAILURE(mRender->GetEmbeddedShaderData("NoSuchLibrary"), "Failed to get embedded shader \"NoSuchLibrary\"");
    EXPECT_TQ_FAILURE(mDevice.CreateShaderLibraryWithName("NoSuchLibrary"),
                      "Failed to get embedded shader \"NoSuchLibrary\"");
}

TEST_F(ShaderLibraryTest, RecordSizeIsTheExactBlobLength) {
    // "MTLB", version, key "Scale" (4 + 5), entry count, one entry (type, length, "Scale").
    const EmbeddedShaderData data = mRender->GetEmbeddedShaderData("Scale");
    // The terms add up to 34 bytes, and mSize must equal that length exactly.
    EXPECT_EQ(data.mSize, 4 + 4 + 4 + 5 + 4 + 4 + 4 + 5);
    EXPECT_EQ(std::string_view(static_cast<const char*>(data.mData), 4), "MTLB");
}

// Each case copies the good Scale blob, changes one thing, and registers it under a fresh name so
// it cannot clash with an earlier record. It then loads the blob through the device, where the
// error is raised.
TEST_F(ShaderLibraryTest, BadBlobsAreRefusedWithTheFullMessage) {
    const EmbeddedShaderData good = mRender->GetEmbeddedShaderData("Scale");
    std::vector<char> bytes(static_cast<const char*>(good.mData), static_cast<const char*>(good.mData) + good.mSize);
    auto load = [&](const std::string& name, std::vector<char> blob, int32_t size) {
        // Moving each blob into the outer vector keeps its heap buffer, so data() from earlier
        // calls stays valid even when keep reallocates.
        static std::vector<std::vector<char>> keep;  // registry records point at living bytes
        keep.push_back(std::move(blob));
        EmbeddedShaderData data = good;
        data.mData = keep.back().data();
        // The size is set apart from the bytes, so a case can claim fewer bytes than the copy
        // holds.
        data.mSize = size;
        mRender->SetEmbeddedShaderData(name, data);
        mDevice.CreateShaderLibraryWithName(name);
    };
    std::vector<char> badMagic = bytes;
    badMagic[0] = 'X';
    EXPECT_TQ_FAILURE(load("BadMagic", badMagic, good.mSize),
                      "Failed to load Metal shader with error: Invalid library file: the data does not begin with "
                      "\"MTLB\"");
    // One byte short, 33 of 34, cuts into the last entry's name.
    EXPECT_TQ_FAILURE(load("Short", bytes, good.mSize - 1),
                      "Failed to load Metal shader with error: Invalid library file: the data is shorter than its "
                      "entries");
    std::vector<char> otherKey = bytes;
    // Offset 12 skips 4 bytes of magic, 4 of version and 4 of key length, landing on the key's
    // first byte.
    otherKey[12] = 'Z';  // "Scale" becomes "Zcale", which has no programs
    EXPECT_TQ_FAILURE(load("OtherKey", otherKey, good.mSize),
                      "Failed to load Metal shader with error: Invalid library file: no programs are registered for "
                      "the library \"Zcale\"");
}

TEST_F(ShaderLibraryTest, ShadersByStage) {
    auto library = mDevice.CreateShaderLibraryWithName("CountThreads");
    // A dynamic_cast to a reference throws std::bad_cast if the device built some other library
    // kind, which fails the test.
    auto& metal = dynamic_cast<ShaderLibraryFromEmbeddedDataMetal&>(*library);
    EXPECT_EQ(metal.GetFunctionName(ShaderType::Compute), "CountThreads");
    // CountThreads has an empty vertex slot in the program list, so the name comes back empty
    // rather than failing. GetShader then fails with that empty name appended to the message.
    EXPECT_EQ(metal.GetFunctionName(ShaderType::Vertex), "");
    // A value cast outside the named stages reaches the error path, which prints the raw number.
    EXPECT_TQ_FAILURE(metal.GetFunctionName(static_cast<ShaderType>(3)), "Unexpected shader type of 3");
    EXPECT_TQ_FAILURE(library->GetShader(ShaderType::Vertex), "Failed to get function ");
    auto first = library->GetShader(ShaderType::Compute);
    auto second = library->GetShader(ShaderType::Compute);
    // Each GetShader call makes a new shader with its own function object, so the two results
    // share nothing.
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(&dynamic_cast<ShaderMetal&>(*first).GetFunction(), &dynamic_cast<ShaderMetal&>(*second).GetFunction());
    EXPECT_EQ(dynamic_cast<ShaderMetal&>(*first).GetFunction().name(), "CountThreads");
}

TEST_F(ShaderLibraryTest, AShaderOutlivesItsLibraryAndRuns) {
    // The library is a temporary destroyed at the end of this statement, so the dispatch below
    // shows the shader keeps what it needs without it.
    tq::UniquePtr<Shader> shader = mDevice.CreateShaderLibraryWithName("CountThreads")->GetShader(ShaderType::Compute);
    auto rootSignature = mDevice.CreateRootSignature("Count");
    rootSignature->AddUnorderedAccessBufferView(0, ShaderVisibility::All);
    auto pipeline = mDevice.CreateComputePipelineState("Count", {rootSignature.get(), shader.get(), 0});
    auto counter = mDevice.CreateBuffer("Counter", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
    auto readback = mDevice.CreateBuffer("Readback", 4, ResourceHeapType::Readback, 1, BufferFlags::None);
    auto& queue = *mDevice.GetCurrentThreadContext().mCommandQueue;
    auto list = queue.CreateCommandList("Count");
    auto compute = list->CreateComputeCommandEncoder();
    compute->SetRootSignature(*rootSignature);
    compute->SetRootUnorderedAccessBufferView(0, *counter, 0);
    compute->SetPipelineState(*pipeline);
    // Four groups of 64 threads make 4 × 64 = 256 threads, and CountThreads adds 1 per thread,
    // hence 256 below.
    compute->Dispatch(4, 1, 1, 64, 1, 1);
    compute->EndEncoding();
    auto copy = list->CreateCopyCommandEncoder();
    // The copy is encoded after the compute encoder has ended, and ExecuteAndWait returns only
    // after both have run, so the mapped readback holds the final count.
    copy->CopyBuffer(*readback, *counter);
    copy->EndEncoding();
    queue.ExecuteAndWait(*list);
    EXPECT_EQ(*static_cast<uint32_t*>(readback->Map(0, 4)), 256u);
    readback->Unmap();
}

// Every library of a program set resolves each of its entries, with the stage's function type.
template <const auto& List>
void ExpectEveryEntryResolves(Device& device) {
    // For each library in the set, builds it by key. For every stage whose entry name is
    // non-empty, it checks that the shader's function has that stage's function type. The failure
    // message names the library and entry.
    mtl::ForEachProgramLibrary<List>([&](const mtl::ProgramLibrary& entry, std::span<const unsigned char>) {
        auto library = device.CreateShaderLibraryWithName(std::string(entry.key));
        const std::pair<ShaderType, const mtl::ProgramEntry*> stages[] = {
            {ShaderType::Vertex, &entry.vertex}, {ShaderType::Pixel, &entry.fragment}, {ShaderType::Compute, &entry.kernel}};
        const mtl::FunctionType types[] = {mtl::FunctionType::Vertex, mtl::FunctionType::Fragment, mtl::FunctionType::Kernel};
        // stages and types are parallel arrays: index s pairs a ShaderType and its record slot
        // with the expected function type, with Pixel matched to fragment.
        for (int s = 0; s < 3; ++s) {
            // An empty name marks an absent stage, as in compute-only records whose vertex and
            // fragment slots are {}.
            if (stages[s].second->name.empty()) continue;
            auto shader = library->GetShader(stages[s].first);
            EXPECT_EQ(dynamic_cast<ShaderMetal&>(*shader).GetFunction().functionType(), types[s])
                << entry.key << " " << stages[s].second->name;
        }
    });
}

TEST_F(ShaderLibraryTest, EveryRegisteredLibraryResolvesItsEntries) {
    ExpectEveryEntryResolves<kFrameworkPrograms>(mDevice);
    ExpectEveryEntryResolves<test_programs::kTestPrograms>(mDevice);
}

}  // namespace
}  // namespace gpu_test
