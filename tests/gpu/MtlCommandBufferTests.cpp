/*
 * Tests the command buffer life cycle on the test device: enqueue order, commit, waiting, release,
 * encoder misuse, completion handlers and resources released mid-flight. The expectations show
 * that committed work runs only when a buffer is waited for or released. Work then runs in enqueue
 * order, so waiting on a later buffer also runs the earlier ones. A failure sets only its own
 * buffer to Error and skips that buffer's later commands, and later buffers still run.
 */
#include <vector>

#include "MtlTestSupport.h"

namespace {

using mtl::CommandBufferStatus;
using ::testing::HasSubstr;

class CommandBufferTest : public mtl_test::StandInTest {
protected:
    // A buffer whose first byte starts at `value`.
    mtl::Ref<mtl::Buffer> MakeByte(std::uint8_t value, const char* label) { return MakeBuffer(std::vector<std::uint8_t>{value}, label); }

    // Opens one blit encoder, copies a single byte and ends the encoder, so no encoder is open at
    // commit.
    void EncodeCopy(mtl::CommandBuffer& commandBuffer, const mtl::Buffer& source, mtl::Buffer& destination) {
        mtl::Ref<mtl::BlitCommandEncoder> blit = commandBuffer.blitCommandEncoder();
        blit->copyFromBuffer(&source, 0, &destination, 0, 1);
        blit->endEncoding();
    }

    // Reads only the first byte, which is all that MakeByte's buffers hold.
    static std::uint8_t Byte(const mtl::Buffer& buffer) { return *static_cast<const std::uint8_t*>(buffer.contents()); }
};

TEST_F(CommandBufferTest, RunsInEnqueueOrderAtTheWait) {
    auto x = MakeByte(7, "x"), y = MakeByte(0, "y"), z = MakeByte(0, "z");
    auto a = MakeCommandBuffer("A");
    auto b = MakeCommandBuffer("B");
    // Enqueueing fixes the order, A then B, before either is encoded or committed.
    a->enqueue();
    b->enqueue();
    EncodeCopy(*a, *x, *y);
    EncodeCopy(*b, *y, *z);

    // Committed in reverse, yet B still runs after A, because the enqueue order decides.
    b->commit();
    a->commit();
    EXPECT_EQ(b->status(), CommandBufferStatus::Committed);
    EXPECT_EQ(Byte(*y), 0) << "nothing runs before a wait";

    // Waiting on B also runs A, which is ahead of it in the order.
    b->waitUntilCompleted();
    EXPECT_EQ(a->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(b->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(Byte(*z), 7) << "B's copy sees A's write";
}

TEST_F(CommandBufferTest, CommitEnqueuesAndWaitingTwiceIsHarmless) {
    auto x = MakeByte(3, "x"), y = MakeByte(0, "y");
    auto buffer = MakeCommandBuffer("only");
    EncodeCopy(*buffer, *x, *y);
    // Encoding alone does not enqueue the buffer; commit does.
    EXPECT_EQ(buffer->status(), CommandBufferStatus::NotEnqueued);
    buffer->commit();
    // Committing twice and waiting twice raise no error, as the status and null error below show.
    buffer->commit();
    buffer->waitUntilCompleted();
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(buffer->error(), nullptr);
    EXPECT_EQ(Byte(*y), 3);
}

TEST_F(CommandBufferTest, WaitingNeverHangs) {
    auto uncommitted = MakeCommandBuffer("uncommitted");
    // Waiting before commit does not block; it fails the buffer instead.
    uncommitted->waitUntilCompleted();
    EXPECT_EQ(uncommitted->status(), CommandBufferStatus::Error);
    EXPECT_THAT(ErrorText(*uncommitted), HasSubstr("\"uncommitted\" was waited for before it was committed"));

    auto blocker = MakeCommandBuffer("blocker");
    // Enqueued but never committed, so it holds up every buffer behind it.
    blocker->enqueue();
    auto behind = MakeCommandBuffer("behind");
    behind->commit();
    // The wait fails instead of hanging, and the error names the buffer in the way.
    behind->waitUntilCompleted();
    EXPECT_EQ(behind->status(), CommandBufferStatus::Error);
    EXPECT_THAT(ErrorText(*behind), HasSubstr("behind command buffer \"blocker\", which was not committed"));

    auto x = MakeByte(9, "x"), y = MakeByte(0, "y");
    // Blocker can still be encoded and committed afterwards, and it runs normally.
    EncodeCopy(*blocker, *x, *y);
    blocker->commit();
    blocker->waitUntilCompleted();
    EXPECT_EQ(blocker->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(Byte(*y), 9);
}

TEST_F(CommandBufferTest, AnUncommittedBufferReleasedLeavesTheOrder) {
    auto dropped = MakeCommandBuffer("dropped");
    dropped->enqueue();
    // Releasing an enqueued, uncommitted buffer takes it out of the order, so next is not stuck
    // behind it.
    dropped.reset();

    auto x = MakeByte(5, "x"), y = MakeByte(0, "y");
    auto next = MakeCommandBuffer("next");
    EncodeCopy(*next, *x, *y);
    next->commit();
    next->waitUntilCompleted();
    EXPECT_EQ(next->status(), CommandBufferStatus::Completed);
    EXPECT_EQ(Byte(*y), 5);
}

TEST_F(CommandBufferTest, ACommittedBufferNobodyWaitsForRunsByItsRelease) {
    auto x = MakeByte(4, "x"), y = MakeByte(0, "y"), z = MakeByte(0, "z");
    int handlerCalls = 0;
    {
        auto released = MakeCommandBuffer("released");
        EncodeCopy(*released, *x, *y);
        released->addCompletedHandler([&](mtl::CommandBuffer& buffer) {
            ++handlerCalls;
            EXPECT_EQ(buffer.status(), CommandBufferStatus::Completed);
        });
        // No wait follows: leaving the scope releases the buffer, its copy runs then, and the
        // handler is called once.
        released->commit();
    }
    EXPECT_EQ(Byte(*y), 4);
    EXPECT_EQ(handlerCalls, 1);

    // Behind a buffer still recording it runs once that one leaves the order.
    auto recording = MakeCommandBuffer("recording");
    recording->enqueue();
    {
        auto waiting = MakeCommandBuffer("waiting");
        EncodeCopy(*waiting, *y, *z);
        // Committed and released, but it sits behind recording, so its copy has not run yet.
        waiting->commit();
    }
    EXPECT_EQ(Byte(*z), 0);
    // Releasing recording unblocks waiting, whose copy then moves the 4 from y to z.
    recording.reset();
    EXPECT_EQ(Byte(*z), 4);
}

TEST_F(CommandBufferTest, MisuseFailsTheBufferAtItsPlace) {
    auto x = MakeByte(1, "x"), before = MakeByte(0, "before"), after = MakeByte(0, "after");

    auto twoEncoders = MakeCommandBuffer("two encoders");
    auto first = twoEncoders->blitCommandEncoder();
    first->copyFromBuffer(x.get(), 0, before.get(), 0, 1);
    // Opening a second encoder while the first is open is the misuse; the copy recorded through
    // first before it still runs.
    auto second = twoEncoders->blitCommandEncoder();
    second->copyFromBuffer(x.get(), 0, after.get(), 0, 1);
    second->endEncoding();
    first->endEncoding();
    twoEncoders->commit();
    twoEncoders->waitUntilCompleted();
    EXPECT_EQ(twoEncoders->status(), CommandBufferStatus::Error);
    EXPECT_THAT(ErrorText(*twoEncoders), HasSubstr("while another was still encoding"));
    EXPECT_EQ(Byte(*before), 1) << "commands before the misuse ran";
    EXPECT_EQ(Byte(*after), 0) << "commands after it were skipped";

    auto openAtCommit = MakeCommandBuffer("open at commit");
    auto open = openAtCommit->blitCommandEncoder();
    // Committed with the encoder still open, so the buffer fails rather than waiting for
    // endEncoding.
    openAtCommit->commit();
    openAtCommit->waitUntilCompleted();
    EXPECT_EQ(openAtCommit->status(), CommandBufferStatus::Error);
    EXPECT_THAT(ErrorText(*openAtCommit), HasSubstr("committed while an encoder was still encoding"));
    open->endEncoding();

    auto later = MakeCommandBuffer("later");
    auto y = MakeByte(0, "y");
    EncodeCopy(*later, *x, *y);
    later->commit();
    later->waitUntilCompleted();
    EXPECT_EQ(later->status(), CommandBufferStatus::Completed) << "later buffers still run";
    EXPECT_EQ(Byte(*y), 1);
}

TEST_F(CommandBufferTest, CompletedHandlersRunOnceInOrderAfterTheStatusIsSet) {
    std::vector<int> calls;
    auto buffer = MakeCommandBuffer("handlers");
    for (int i = 0; i < 3; ++i) {
        // Each handler checks that the status is already Completed and records its index, which
        // shows the call order.
        buffer->addCompletedHandler([&calls, i](mtl::CommandBuffer& done) {
            EXPECT_EQ(done.status(), CommandBufferStatus::Completed);
            calls.push_back(i);
        });
    }
    buffer->commit();
    buffer->waitUntilCompleted();
    buffer->waitUntilCompleted();
    // After two waits and the release, each handler must have run exactly once.
    buffer.reset();
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
}

TEST_F(CommandBufferTest, AResourceReleasedBetweenCommitAndWaitFailsItsBufferByName) {
    if (!mtl::test::LiveObjectRegistryEnabled()) GTEST_SKIP() << "the live-object registry is off in this build";
    auto source = MakeByte(1, "Upload");
    auto destination = MakeByte(0, "target");
    auto buffer = MakeCommandBuffer("frame");
    EncodeCopy(*buffer, *source, *destination);
    buffer->commit();
    // Released after commit but before the copy runs, so the wait finds the resource gone.
    source.reset();
    buffer->waitUntilCompleted();
    EXPECT_EQ(buffer->status(), CommandBufferStatus::Error);
    ASSERT_NE(buffer->error(), nullptr);
    // The error carries the InvalidResource code, and its message names the buffer by its label.
    EXPECT_EQ(buffer->error()->code(), static_cast<mtl::Integer>(mtl::CommandBufferError::InvalidResource));
    EXPECT_THAT(ErrorText(*buffer), HasSubstr("the buffer \"Upload\", which was released"));
    // The copy never ran, so the destination keeps its 0.
    EXPECT_EQ(Byte(*destination), 0);
}

TEST_F(CommandBufferTest, LiveCountsFollowQueues) {
    if (!mtl::test::LiveObjectRegistryEnabled()) GTEST_SKIP() << "the live-object registry is off in this build";
    const std::size_t before = mtl::test::LiveObjectCount(mtl::ObjectKind::CommandQueue);
    auto queue = mDevice->newCommandQueue();
    EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::CommandQueue), before + 1);
    // This buffer does not retain its resources, but it still keeps its queue alive.
    auto buffer = queue->commandBufferWithUnretainedReferences();
    // Dropping the test's queue reference does not free the queue while the buffer lives.
    queue.reset();
    EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::CommandQueue), before + 1) << "buffers hold their queue";
    buffer.reset();
    EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::CommandQueue), before);
}

}  // namespace
