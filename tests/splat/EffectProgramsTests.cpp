// The effect's program registry: every library of its list is registered with its entries, and
// each entry resolves to a program of its kind.

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <mtl/FunctionRegistry.h>

#include "DeviceTestSupport.h"
#include "EffectPrograms.h"

namespace {

// Adds nothing to gpu_test::DeviceTest; each test here runs with the device set-up that base class
// gives.
class EffectProgramsTest : public gpu_test::DeviceTest {};

// Finds the first library keyed FfxParallelSortReduce and checks the ten rows from it on: five
// base sort libraries, then their five Wave twins in the same order, each twin naming its base
// library's kernel entry.
TEST_F(EffectProgramsTest, SortLibrariesInTableOrderWithTheirTwinsEntryNames) {
    // Each row is a library key and its kernel entry name; a Wave row keeps the entry name of its
    // base row.
    const char* const expected[][2] = {
        {"FfxParallelSortReduce", "FfxParallelSortReduce"},
        {"FfxParallelSortScanAdd", "FfxParallelSortScanAdd"},
        {"FfxParallelSortScan", "FfxParallelSortScan"},
        {"FfxParallelSortScatter", "FfxParallelSortScatter"},
        {"FfxParallelSortCount", "FfxParallelSortCount"},
        {"FfxParallelSortReduceWave", "FfxParallelSortReduce"},
        {"FfxParallelSortScanAddWave", "FfxParallelSortScanAdd"},
        {"FfxParallelSortScanWave", "FfxParallelSortScan"},
        {"FfxParallelSortScatterWave", "FfxParallelSortScatter"},
        {"FfxParallelSortCountWave", "FfxParallelSortCount"},
    };
    const auto& list = tq::render::kEffectPrograms;
    const auto sort = std::find_if(list.begin(), list.end(),
                                   [](const auto& library) { return library.key == "FfxParallelSortReduce"; });
    // Guarantees ten rows from the found library before sort[row] is read.
    ASSERT_LE(sort + std::size(expected), list.end());
    for (size_t row = 0; row < std::size(expected); ++row) {
        EXPECT_EQ(sort[row].key, expected[row][0]);
        EXPECT_EQ(sort[row].kernel.name, expected[row][1]);
    }
}

// Pins the whole list: 22 keys in this exact order.
TEST_F(EffectProgramsTest, LibrariesInTableOrder) {
    const char* const expected[] = {
        "RenderGaussianSplats",      "RenderGaussianSplatsBoxes", "FillBackground",
        "CSSetIndices",              "CSCalcDistances",           "CSCalcViewData",
        "CSExportData",              "FfxParallelSortReduce",     "FfxParallelSortScanAdd",
        "FfxParallelSortScan",       "FfxParallelSortScatter",    "FfxParallelSortCount",
        "FfxParallelSortReduceWave", "FfxParallelSortScanAddWave", "FfxParallelSortScanWave",
        "FfxParallelSortScatterWave", "FfxParallelSortCountWave", "RenderCube",
        "RenderSphereGizmo",         "RenderBoxGizmo",            "RenderCrossGizmo",
        "RenderYGridGizmo"};
    const auto& list = tq::render::kEffectPrograms;
    // The count is checked first so that indexing expected by row cannot run past its end.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t row = 0; row < list.size(); ++row) {
        // Rows are reported counting from 1.
        EXPECT_EQ(list[row].key, expected[row]) << "row " << row + 1;
    }
}

// For each library: the embedded shader data names the same three entries as the library, holds a
// non-empty blob starting with the four-byte tag, and each named stage resolves in the function
// registry to a function of that stage's type.
TEST_F(EffectProgramsTest, EveryLibraryIsRegisteredAndResolvesItsEntries) {
    auto render = tq::render::Render::Create(tq::render::GAPI::Default);
    for (const mtl::ProgramLibrary& library : tq::render::kEffectPrograms) {
        SCOPED_TRACE(library.key);
        // The lookup takes a std::string, so the key is converted.
        const tq::render::EmbeddedShaderData data = render->GetEmbeddedShaderData(std::string(library.key));
        EXPECT_EQ(data.mVertexEntry, library.vertex.name);
        EXPECT_EQ(data.mPixelEntry, library.fragment.name);
        EXPECT_EQ(data.mComputeEntry, library.kernel.name);
        EXPECT_GT(data.mSize, 0);
        // Compares the blob's first four bytes with the tag.
        EXPECT_EQ(std::string_view(static_cast<const char*>(data.mData), 4), "MTLB");
        // Pairs each stage's entry with the function type the registry must report for it.
        const struct {
            const mtl::ProgramEntry& entry;
            mtl::FunctionType type;
        } stages[] = {{library.vertex, mtl::FunctionType::Vertex},
                      {library.fragment, mtl::FunctionType::Fragment},
                      {library.kernel, mtl::FunctionType::Kernel}};
        for (const auto& stage : stages) {
            // A stage whose entry name is empty is skipped, so a library only has to name the
            // stages it has.
            if (stage.entry.name.empty()) continue;
            const mtl::FunctionDefinition* function = mtl::FindFunction(library.key, stage.entry.name);
            // ASSERT ends the test here, so function is never dereferenced when the lookup fails.
            ASSERT_NE(function, nullptr) << stage.entry.name;
            EXPECT_EQ(function->type, stage.type);
        }
    }
}

// The Wave twins of the kernels that form group sums hold the SIMD-group programs; the count and
// scatter kernels rank their keys without group sums and are shared by both libraries.
TEST_F(EffectProgramsTest, WaveTwinsHoldTheirOwnGroupSumPrograms) {
    // Kept alive for the whole test while the registry lookups run.
    auto render = tq::render::Render::Create(tq::render::GAPI::Default);
    // Returns the kernel member of the entry found in the library; the checks compare these
    // values, which differ for separate programs and match for a shared one.
    const auto kernel = [](std::string_view library, std::string_view entry) {
        return mtl::FindFunction(library, entry)->kernel;
    };
    // Reduce, ScanAdd and Scan: the Wave library's kernel must differ from the base library's
    // under the same entry name.
    for (const char* name : {"FfxParallelSortReduce", "FfxParallelSortScanAdd", "FfxParallelSortScan"}) {
        EXPECT_NE(kernel(name, name), kernel(std::string(name) + "Wave", name)) << name;
    }
    // Count and Scatter: both libraries must give the same kernel.
    for (const char* name : {"FfxParallelSortCount", "FfxParallelSortScatter"}) {
        EXPECT_EQ(kernel(name, name), kernel(std::string(name) + "Wave", name)) << name;
    }
}

}  // namespace
