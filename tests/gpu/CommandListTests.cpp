/*
 * Tests how a command queue orders, completes and cleans up command lists. Lists run in the order
 * they were created rather than submitted. Finished callbacks run once, in order, and are
 * destroyed before the wait returns. A GPU failure surfaces from the event's wait, and a list that
 * is abandoned or holds a throwing callback neither stalls the queue nor repeats work. Each list
 * is filled by a blit written directly on its Metal command buffer, so only queue and list
 * behaviour is exercised, not the encoders.
 */
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <mtl/BlitCommandEncoder.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/Metal/BufferMetal.h"
#include "PluginBase/Render/Metal/CommandQueueMetal.h"

namespace {

using namespace tq::render;
using gpu_test::DeviceTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class CommandListTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        mRender = Render::Create(GAPI::Default);
        mDevice = &mRender->GetAnyDevice();
        // The queue belongs to the current thread's context; the raw pointers stay valid while
        // mRender lives.
        mQueue = mDevice->GetCurrentThreadContext().mCommandQueue.get();
    }

    // Defaults to the Readback heap so the CPU can read results through Map.
    tq::UniquePtr<Buffer> MakeBuffer(const std::string& name, int size,
                                     ResourceHeapType heapType = ResourceHeapType::Readback) {
        return mDevice->CreateBuffer(name, size, heapType, 0, BufferFlags::None);
    }

    // Records a stand-in blit of `size` bytes on the list's Metal command buffer.
    static void EncodeCopy(CommandList& list, Buffer& source, Buffer& destination, size_t size,
                           size_t destinationOffset = 0) {
        // Skips the render encoders and puts the copy straight onto the list's command buffer, so
        // both buffers must be Metal ones.
        auto blit = dynamic_cast<CommandListMetal&>(list).GetCommandBuffer().blitCommandEncoder();
        blit->copyFromBuffer(&dynamic_cast<BufferMetal&>(source).GetBuffer(), 0,
                             &dynamic_cast<BufferMetal&>(destination).GetBuffer(), destinationOffset,
                             size);
        blit->endEncoding();
    }

    static void Fill(Buffer& buffer, unsigned char value) {
        std::memset(buffer.Map(0, 0), value, static_cast<size_t>(buffer.GetSize()));
        buffer.Unmap();
    }

    static unsigned char FirstByte(Buffer& buffer) {
        // Reads byte 0 through Map without unmapping.
        return *static_cast<const unsigned char*>(buffer.Map(0, 0));
    }

    tq::UniquePtr<Render> mRender;
    Device* mDevice = nullptr;
    CommandQueue* mQueue = nullptr;
};

// Lists run in the order they were made, whatever order they are executed in.
TEST_F(CommandListTest, ListsRunInCreationOrder) {
    auto source = MakeBuffer("Source", 16);
    auto middle = MakeBuffer("Middle", 16);
    auto destination = MakeBuffer("Destination", 16);
    Fill(*source, 7);
    auto a = mQueue->CreateCommandList("A");
    auto b = mQueue->CreateCommandList("B");
    EncodeCopy(*a, *source, *middle, 16);
    EncodeCopy(*b, *middle, *destination, 16);
    // b is executed first but a was created earlier, so b cannot complete until a has been
    // executed and run; b's copy reads middle, which only a fills.
    auto eventB = mQueue->Execute(*b);
    auto eventA = mQueue->Execute(*a);
    EXPECT_FALSE(eventB->IsCompleted());
    eventB->Wait();
    EXPECT_TRUE(eventB->IsCompleted());
    EXPECT_TRUE(eventA->IsCompleted());
    // The 7 reaching destination shows that a's copy into middle ran before b's.
    EXPECT_EQ(FirstByte(*destination), 7);
    eventA->Wait();
}

TEST_F(CommandListTest, CallbacksRunOnceInOrderAndAreDestroyedLastFirst) {
    std::vector<std::string> log;
    struct Destroyed {
        std::vector<std::string>* log;
        std::string name;
        ~Destroyed() { log->push_back("~" + name); }
    };
    {
        auto list = mQueue->CreateCommandList("Callbacks");
        for (const char* name : {"1", "2", "3"}) {
            // Each callback owns a Destroyed through a shared pointer, so the destructor logs when
            // the callback itself is destroyed.
            auto owned = std::make_shared<Destroyed>(&log, name);
            list->AddFinishedCallback([&log, owned] { log.push_back(owned->name); });
        }
        mQueue->ExecuteAndWait(*list);
        // By the time ExecuteAndWait returns, all three callbacks have run in order and been
        // destroyed in reverse.
        EXPECT_THAT(log, ElementsAre("1", "2", "3", "~3", "~2", "~1"));
    }
    EXPECT_EQ(log.size(), 6u);  // the destructor finds nothing left to run

    {
        auto unwaited = mQueue->CreateCommandList("Unwaited");
        unwaited->AddFinishedCallback([&log] { log.push_back("unwaited"); });
        // Executed but never waited on; destroying the list at the end of the scope still leads to
        // the callback running.
        mQueue->Execute(*unwaited);
    }
    EXPECT_EQ(log.back(), "unwaited");
}

// A failed command is reported by the wait, after the callbacks have run.
TEST_F(CommandListTest, GpuFailureIsThrownFromTheWait) {
    auto small = MakeBuffer("Small", 16);
    auto large = MakeBuffer("Large", 64);
    auto list = mQueue->CreateCommandList("Overrun");
    // Copying 64 bytes into the 16-byte buffer overruns it, so the command buffer fails.
    EncodeCopy(*list, *large, *small, 64);
    bool calledBack = false;
    list->AddFinishedCallback([&] { calledBack = true; });
    auto event = mQueue->Execute(*list);
    try {
        event->Wait();
        ADD_FAILURE() << "the wait did not report the failure";
    } catch (const tq::Exception& exception) {
        EXPECT_EQ(exception.GetCode(), 1);
        EXPECT_THAT(exception.what(), HasSubstr("Command list \"Overrun\" failed on the GPU: "));
    }
    EXPECT_TRUE(calledBack);
    // A failed list does not count as completed.
    EXPECT_FALSE(event->IsCompleted());
}

// A list abandoned while recording leaves the queue's order: the next list still runs.
TEST_F(CommandListTest, AbandonedListDoesNotHoldUpTheQueue) {
    auto source = MakeBuffer("Source", 16);
    auto destination = MakeBuffer("Destination", 16);
    Fill(*source, 9);
    try {
        auto abandoned = mQueue->CreateCommandList("Abandoned");
        EncodeCopy(*abandoned, *source, *destination, 16);
        throw std::runtime_error("recording failed");
    } catch (const std::runtime_error&) {
    }
    // The recorded copy never ran.
    EXPECT_EQ(FirstByte(*destination), 0);
    auto next = mQueue->CreateCommandList("Next");
    EncodeCopy(*next, *source, *destination, 8);
    // If the abandoned list still held its place in creation order, this wait would never end.
    mQueue->ExecuteAndWait(*next);
    EXPECT_EQ(FirstByte(*destination), 9);
}

// A callback that throws has already left the list: it is never called again, and the ones after
// it still run when the list goes.
TEST_F(CommandListTest, ThrowingCallbackIsNotRunAgain) {
    std::vector<std::string> log;
    {
        auto list = mQueue->CreateCommandList("Throwing");
        list->AddFinishedCallback([&] { log.push_back("c1"); });
        // An empty function: calling it throws std::bad_function_call out of ExecuteAndWait after
        // c1 has run.
        list->AddFinishedCallback(CommandList::FinishedCallback());
        list->AddFinishedCallback([&] { log.push_back("c3"); });
        EXPECT_THROW(mQueue->ExecuteAndWait(*list), std::bad_function_call);
        EXPECT_THAT(log, ElementsAre("c1"));
    }
    EXPECT_THAT(log, ElementsAre("c1", "c3"));
}

}  // namespace
