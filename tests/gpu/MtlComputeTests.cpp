// The stand-in's compute dispatches: threads, threadgroup memory across barriers, SIMD-group
// operations, parallel groups, and failures that leave memory alone.

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include <gmock/gmock.h>
#include <mtl/CommandTiming.h>
#include <tbb/global_control.h>

#include <mtl/ProgramMath.h>

#include "ProgramTestSupport.h"

namespace program_test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class ComputeTest : public ProgramTest {};

// Each of the 4 threadgroups of 64 threads adds to the single counter, so 4 × 64 = 256 is reached
// only if no thread is skipped or run twice.
TEST_F(ComputeTest, DispatchRunsEveryThreadOfEveryGroup) {
    auto pipeline = MakeKernel("CountThreads");
    auto counter = MakeBuffer(std::vector<uint32_t>{0});
    auto done = RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        encoder.setBuffer(counter.get(), 0, 0);
        encoder.dispatchThreadgroups({4, 1, 1}, {64, 1, 1});
    });
    EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
    EXPECT_EQ(Read<uint32_t>(*counter)[0], 256u);
}

// Deterministic input of 300 words, so the histogram tests can recompute their expected bins on
// the host. 300 is also the thread count those tests dispatch: 3 × 100 here and 30 × 10 below.
std::vector<uint32_t> HistogramValues() {
    std::vector<uint32_t> values(300);
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = (i * 7919u) ^ (i >> 3);
    return values;
}

TEST_F(ComputeTest, ThreadgroupHistogramAcrossBarriersEqualsALoop) {
    const std::vector<uint32_t> values = HistogramValues();
    std::vector<uint32_t> expected(16, 0);
    // This is the host loop the kernel must match. A value lands in bin v % 16, so 35 counts
    // towards bin 3.
    for (uint32_t v : values) ++expected[v % 16];

    auto pipeline = MakeKernel("Histogram");
    auto input = MakeBuffer(values);
    auto bins = MakeBuffer(std::vector<uint32_t>(16, 0));
    auto done = RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        encoder.setBuffer(input.get(), 0, 0);
        encoder.setBuffer(bins.get(), 0, 1);
        // Three groups of 100 threads give 300 threads, the input's length. The bins start at
        // zero, so afterwards they hold the counts alone.
        encoder.dispatchThreadgroups({3, 1, 1}, {100, 1, 1});
    });
    ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
    EXPECT_THAT(Read<uint32_t>(*bins), ElementsAreArray(expected));
}

class SimdWidthTest : public ComputeTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SimdWidthTest, SumAndExclusivePrefixOverLanesEqualLoops) {
    // Replaces the device list with one device of the requested SIMD width. It then points the
    // fixture's device and queue at that device before any kernel is made.
    const uint32_t width = GetParam();
    mtl::DeviceConfig config = mtl::DefaultDeviceConfig();
    config.simdWidth = width;
    mtl::test::SetDevices({config});
    mDevice = mtl::CopyAllDevices().at(0);
    mQueue = mDevice->newCommandQueue();

    constexpr uint32_t kGroup = 100;  // the last SIMD group of each threadgroup is partial
    constexpr uint32_t kGroups = 2;
    std::vector<uint32_t> values(kGroup * kGroups);
    std::iota(values.begin(), values.end(), 1u);
    std::vector<uint32_t> sums(values.size()), prefixes(values.size());
    // Builds the expected results one SIMD group at a time. SIMD groups restart at each
    // threadgroup, never spanning two. Each lane's prefix is the sum of the lanes before it, and
    // every lane's sum is its SIMD group's total. With width 32, a threadgroup splits into 32, 32,
    // 32 and 4 lanes. In group 0 the last SIMD group holds values 97 to 100, so its lanes get sums
    // of 394 and prefixes 0, 97, 195 and 294.
    for (uint32_t group = 0; group < kGroups; ++group) {
        for (uint32_t first = 0; first < kGroup; first += width) {
            const uint32_t last = std::min(kGroup, first + width);
            uint32_t running = 0;
            for (uint32_t lane = first; lane < last; ++lane) {
                prefixes[group * kGroup + lane] = running;
                running += values[group * kGroup + lane];
            }
            for (uint32_t lane = first; lane < last; ++lane) sums[group * kGroup + lane] = running;
        }
    }

    auto pipeline = MakeKernel("SimdSums");
    EXPECT_EQ(pipeline->threadExecutionWidth(), width);
    auto input = MakeBuffer(values);
    auto sumOut = MakeBuffer(std::vector<uint32_t>(values.size()));
    auto prefixOut = MakeBuffer(std::vector<uint32_t>(values.size()));
    auto done = RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        encoder.setBuffer(input.get(), 0, 0);
        encoder.setBuffer(sumOut.get(), 0, 1);
        encoder.setBuffer(prefixOut.get(), 0, 2);
        encoder.dispatchThreadgroups({kGroups, 1, 1}, {kGroup, 1, 1});
    });
    ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
    EXPECT_THAT(Read<uint32_t>(*sumOut), ElementsAreArray(sums));
    EXPECT_THAT(Read<uint32_t>(*prefixOut), ElementsAreArray(prefixes));
}

// Each 100-thread group leaves a partial last SIMD group: 4 lanes for widths 8, 16 and 32, and 36
// lanes for width 64.
INSTANTIATE_TEST_SUITE_P(Widths, SimdWidthTest, ::testing::Values(8u, 16u, 32u, 64u));

TEST_F(ComputeTest, OneThreadAndAllCoresAgree) {
    const std::vector<uint32_t> values = HistogramValues();
    auto pipeline = MakeKernel("Histogram");
    auto input = MakeBuffer(values);
    // Each run gets fresh zeroed bins, so the two runs' counts do not add up. The input buffer and
    // pipeline are shared between the runs.
    auto run = [&] {
        auto bins = MakeBuffer(std::vector<uint32_t>(16, 0));
        RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
            encoder.setComputePipelineState(pipeline.get());
            encoder.setBuffer(input.get(), 0, 0);
            encoder.setBuffer(bins.get(), 0, 1);
            // 30 groups of 10 threads give 300 threads in all, again one per input value.
            encoder.dispatchThreadgroups({30, 1, 1}, {10, 1, 1});
        });
        return Read<uint32_t>(*bins);
    };
    std::vector<uint32_t> single;
    {
        // The global_control lives only inside this block and limits TBB to one worker for the
        // first run. Leaving the block lifts the limit, so the second run may use every core.
        tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        single = run();
    }
    EXPECT_EQ(run(), single);
    // Every value falls in exactly one bin, so the 16 counts must sum to 300.
    EXPECT_EQ(std::accumulate(single.begin(), single.end(), 0u), 300u);
}

TEST_F(ComputeTest, TimingCountsEachCommandUnderItsPipelinesLabel) {
    auto pipeline = MakeKernel("CountThreads");
    auto counter = MakeBuffer(std::vector<uint32_t>{0});
    auto dispatchTwice = [&] {
        RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
            encoder.setComputePipelineState(pipeline.get());
            encoder.setBuffer(counter.get(), 0, 0);
            encoder.dispatchThreadgroups({2, 1, 1}, {8, 1, 1});
            encoder.dispatchThreadgroups({2, 1, 1}, {8, 1, 1});
        });
    };
    dispatchTwice();  // off: nothing is kept
    EXPECT_TRUE(mtl::timing::TakeCommandTimes().empty());
    // Times are recorded only between SetEnabled(true) and SetEnabled(false). Both dispatches use
    // the same pipeline, so they go into one entry named after the kernel with a count of 2.
    mtl::timing::SetEnabled(true);
    dispatchTwice();
    mtl::timing::SetEnabled(false);
    // TakeCommandTimes hands over the collected entries and leaves the store empty, which the last
    // check relies on.
    const std::vector<mtl::timing::CommandTime> times = mtl::timing::TakeCommandTimes();
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].name, "CountThreads");
    EXPECT_EQ(times[0].count, 2u);
    // Only non-negativity is checked, since the elapsed time depends on the machine.
    EXPECT_GE(times[0].seconds, 0.0);
    EXPECT_TRUE(mtl::timing::TakeCommandTimes().empty());
}

TEST_F(ComputeTest, ProgramsAreKeyedByLibraryAndEntry) {
    // Both libraries have an entry named CSShared, yet the two resolve to different kernels.
    // Lookup therefore depends on the library as well as the entry name.
    auto a = LoadFunction("SharedEntryA", "CSShared");
    auto b = LoadFunction("SharedEntryB", "CSShared");
    ASSERT_TRUE(a && b);
    // definition().kernel points at the compiled-in function, so comparing addresses shows which
    // program each entry resolved to.
    EXPECT_EQ(a->definition().kernel, &test_programs::CountThreads);
    EXPECT_EQ(b->definition().kernel, &test_programs::WriteIndex);
    EXPECT_EQ(a->functionType(), mtl::FunctionType::Kernel);
    // Unknown and empty names give nil, as the real interface answers.
    EXPECT_FALSE(LoadFunction("SharedEntryA", "CountThreads"));
    EXPECT_FALSE(LoadFunction("SharedEntryA", ""));
}

TEST_F(ComputeTest, TooManyThreadsPerGroupFailsTheBuffer) {
    auto pipeline = MakeKernel("CountThreads");
    auto counter = MakeBuffer(std::vector<uint32_t>{0});
    auto done = RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        encoder.setBuffer(counter.get(), 0, 0);
        // 1025 threads per group is one past the 1024 limit. The whole command fails, and the
        // counter stays 0, showing that no thread ran.
        encoder.dispatchThreadgroups({1, 1, 1}, {1025, 1, 1});
    });
    EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Error);
    EXPECT_THAT(ErrorText(*done), HasSubstr("dispatchThreadgroups of kernel \"CountThreads\""));
    EXPECT_THAT(ErrorText(*done), HasSubstr("the pipeline allows 1 to 1024"));
    EXPECT_EQ(Read<uint32_t>(*counter)[0], 0u);
}

TEST_F(ComputeTest, OutOfBoundsWriteFailsAndLeavesTheRestAlone) {
    auto pipeline = MakeKernel("WriteIndex");
    // Bound 64 elements into a 96-element buffer: the view holds 32, the 33rd write is refused.
    auto buffer = MakeBuffer(std::vector<uint32_t>(96, 0xAAAAAAAAu));
    auto done = RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        // The view starts at byte 256 of the 384-byte buffer. It therefore holds (384 − 256) / 4 =
        // 32 elements, and thread 32's write is the first one refused.
        encoder.setBuffer(buffer.get(), 64 * sizeof(uint32_t), 0);
        encoder.dispatchThreadgroups({1, 1, 1}, {64, 1, 1});
    });
    EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Error);
    EXPECT_THAT(ErrorText(*done), HasSubstr("out-of-bounds access to element 32 of buffer argument 0 (32 elements)"));
    const std::vector<uint32_t> after = Read<uint32_t>(*buffer);
    // Only the 64 elements before the view are checked, and each must still hold the fill value.
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(after[i], 0xAAAAAAAAu) << i;
}

// A buffer bound at an offset its elements cannot be read at fails the command, naming the buffer;
// the buffer keeps its contents and an aligned binding runs.
TEST_F(ComputeTest, MisalignedBindingFailsTheCommand) {
    auto pipeline = MakeKernel("WriteIndex");
    auto buffer = MakeBuffer(std::vector<uint32_t>(40, 0xAAAAAAAAu));
    // The error message names the buffer by this label.
    buffer->setLabel("Words");
    const auto dispatchAt = [&](mtl::UInteger offset) {
        return RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
            encoder.setComputePipelineState(pipeline.get());
            encoder.setBuffer(buffer.get(), offset, 0);
            encoder.dispatchThreadgroups({1, 1, 1}, {4, 1, 1});
        });
    };
    // Offsets 1, 2 and 6 are not multiples of the 4-byte element size. Each command fails on its
    // own, and its message carries its offset.
    for (const mtl::UInteger offset : {1, 2, 6}) {
        auto done = dispatchAt(offset);
        EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Error);
        EXPECT_THAT(ErrorText(*done),
                    HasSubstr("Buffer \"Words\" bound at offset " + std::to_string(offset) + " is not aligned to 4 bytes"));
    }
    // None of the failed commands wrote anything, so all 40 elements still hold the fill value.
    EXPECT_EQ(Read<uint32_t>(*buffer), std::vector<uint32_t>(40, 0xAAAAAAAAu));
    // Offset 4 is aligned, so buffer element 1 becomes view element 0. After the run it must have
    // changed from the fill value to 0.
    auto done = dispatchAt(4);
    ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
    EXPECT_EQ(Read<uint32_t>(*buffer)[1], 0u);
}

TEST_F(ComputeTest, UnboundArgumentAndMissingPipelineFail) {
    auto pipeline = MakeKernel("CountThreads");
    auto unbound = RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        // Nothing is bound at buffer argument 0. Here the whole error text is compared, not just a
        // substring.
        encoder.dispatchThreadgroups({1, 1, 1}, {1, 1, 1});
    });
    EXPECT_THAT(ErrorText(*unbound),
                ::testing::StrEq("dispatchThreadgroups of kernel \"CountThreads\": buffer argument 0 is not bound"));
    auto noPipeline = RunCompute([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.dispatchThreadgroups({1, 1, 1}, {1, 1, 1});
    });
    EXPECT_THAT(ErrorText(*noPipeline), HasSubstr("no compute pipeline state is set"));
    // A bad index on an encoder call fails the command buffer even though nothing is dispatched.
    // Index 31 is one past the last valid index, 30.
    auto badIndex = RunCompute([&](mtl::ComputeCommandEncoder& encoder) { encoder.setBytes("x", 1, 31); });
    EXPECT_THAT(ErrorText(*badIndex), HasSubstr("setBytes: buffer index 31 is beyond the 31 buffer arguments"));
}

// The programs' exp against e^x rounded to float, in units in the last place: sampled over every
// normal result, densely over the splat fall-off's range; then its ends.
TEST(ProgramMath, ExpIsWithinTwoUlpOfTheExactValue) {
    uint32_t worst = 0;
    float worstAt = 0.0f;
    auto check = [&](float x) {
        const float expected = static_cast<float>(std::exp(static_cast<double>(x)));
        // Float bit patterns of same-sign finite values are ordered like integers. The difference
        // of the two patterns therefore counts the representable floats between them. Exp results
        // are never negative, so both patterns share a sign.
        const uint32_t ulps = uint32_t(std::abs(std::bit_cast<int32_t>(mtl::Exp(x)) - std::bit_cast<int32_t>(expected)));
        if (ulps > worst) {
            worst = ulps;
            worstAt = x;
        }
    };
    // Walks negative inputs from the pattern of −87.33 towards −0 in steps of 397 patterns.
    // Negative floats have the sign bit set, so a smaller pattern means a smaller magnitude. The
    // loop stops before 0x80000000, the pattern of −0.
    for (uint32_t bits = std::bit_cast<uint32_t>(-87.33f); bits > 0x80000000u; bits -= 397) check(std::bit_cast<float>(bits));
    // The positive side runs from +0 up to 88.72, again sampling every 397th pattern.
    for (uint32_t bits = 0; bits < std::bit_cast<uint32_t>(88.72f); bits += 397) check(std::bit_cast<float>(bits));
    // Steps of 1/4096 over [−20, 0) give 81 920 inputs, each exactly representable.
    for (float x = -20.0f; x < 0.0f; x += 1.0f / 4096.0f) check(x);
    EXPECT_LE(worst, 2u) << "at " << worstAt;

    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(mtl::Exp(0.0f), 1.0f);
    // e^−110 is below the smallest positive float, so it must round to 0. e^89 exceeds the largest
    // finite float, so it must give infinity.
    EXPECT_EQ(mtl::Exp(-110.0f), 0.0f);
    EXPECT_EQ(mtl::Exp(-infinity), 0.0f);
    EXPECT_EQ(mtl::Exp(89.0f), infinity);
    EXPECT_EQ(mtl::Exp(infinity), infinity);
    EXPECT_TRUE(std::isnan(mtl::Exp(std::nanf(""))));
}

}  // namespace
}  // namespace program_test
