/*
 * Checks how a device hands out per-thread contexts. A thread's first request creates its context,
 * which has its own named command queue and empty caches, and later requests on that thread return
 * the same object. Queue counts come from the live-object registry, so they show when contexts are
 * created and when they are released. GetPluginBaseCache is checked to create the calling thread's
 * context when none exists yet. An application cache holding a FreeType face checks that contexts
 * are torn down before the device's font library.
 */
#include <barrier>
#include <set>
#include <sstream>
#include <thread>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "DeviceTestSupport.h"
#include "PluginBase/Render/Font.h"

namespace {

using namespace tq::render;
using gpu_test::DeviceTest;

class ContextTest : public DeviceTest {
protected:
    // Counts live command queues through the registry, so each test compares the count with one
    // taken earlier rather than with a fixed number.
    static size_t LiveQueues() { return mtl::test::LiveObjectCount(mtl::ObjectKind::CommandQueue); }
};

TEST_F(ContextTest, OneContextPerThreadNamedAfterIt) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    // The first call on this thread creates the context, and the second call below must return the
    // same object.
    auto& context = device.GetCurrentThreadContext();
    EXPECT_EQ(&device.GetCurrentThreadContext(), &context);
    std::ostringstream id;
    id << std::this_thread::get_id();
    // The queue's name holds the thread id as the standard library streams it, so the expected
    // text is built the same way.
    EXPECT_EQ(context.mCommandQueue->GetName(), "Thread " + id.str());
    // Both caches start out null; nothing is created until something asks for it.
    EXPECT_EQ(context.mDeviceCache, nullptr);
    EXPECT_EQ(context.mFrameworkCache, nullptr);
}

// Eight threads asking at the same moment get eight contexts, which outlive the threads and go
// with their device.
TEST_F(ContextTest, ConcurrentThreadsEachGetTheirOwnContext) {
    // The queue counts below mean nothing without the registry, so the test stops here if it is
    // off.
    ASSERT_TRUE(mtl::test::LiveObjectRegistryEnabled());
    // Taken before the render exists; the final check then shows that creating the render adds no
    // queue of its own.
    const size_t queuesBefore = LiveQueues();
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    constexpr int kThreads = 8;
    // All eight threads block here until every one arrives, so their calls to
    // GetCurrentThreadContext overlap as much as possible.
    std::barrier start(kThreads);
    std::vector<Device::Context*> contexts(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes only its own slot, so the vector needs no lock; the joins below
            // order these writes before the reads.
            contexts[i] = &device.GetCurrentThreadContext();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The set keeps size 8 only if no two threads got the same context.
    EXPECT_EQ(std::set<Device::Context*>(contexts.begin(), contexts.end()).size(), kThreads);
    // The contexts outlive their joined threads, so eight extra queues are still live.
    EXPECT_EQ(LiveQueues(), queuesBefore + kThreads);
    // Destroying the render must release all eight contexts and their queues.
    render.reset();
    EXPECT_EQ(LiveQueues(), queuesBefore);
}

TEST_F(ContextTest, PluginBaseCacheMakesTheContextFirst) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    // Taken after the render exists, so the only new queue expected is the one for the other
    // thread's context.
    const size_t queuesBefore = LiveQueues();
    PluginBaseCache* cache = nullptr;
    // A fresh thread has no context yet, so this call must create one; the +1 below confirms it.
    std::thread([&] { cache = &device.GetPluginBaseCache(); }).join();
    EXPECT_EQ(LiveQueues(), queuesBefore + 1);
    EXPECT_TRUE(cache->mOutputRenderTargets.empty());
    EXPECT_EQ(cache->mPluginRenderTargetRange, nullptr);
    auto& own = device.GetPluginBaseCache();
    EXPECT_NE(&own, cache);
    EXPECT_EQ(&device.GetPluginBaseCache(), &own);
    // The cache lives inside the context's framework cache, which GetPluginBaseCache creates on
    // demand.
    EXPECT_EQ(device.GetCurrentThreadContext().mFrameworkCache->mPluginBaseCache.get(), &own);
}

// An application cache holding a face of the device's FreeType library: the face must be done
// before the library at unload.
class FaceCache : public DeviceCache {
public:
    // Fails through CheckFreeTypeCall if this font file cannot be opened, so the test needs the
    // font on the machine.
    explicit FaceCache(FT_Library library) {
        CheckFreeTypeCall(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0,
                                      &mFace),
                          "FT_New_Face");
    }
    // FT_Done_Face needs the library the face came from to still be alive.
    ~FaceCache() override { FT_Done_Face(mFace); }

private:
    FT_Face mFace = nullptr;
};

TEST_F(ContextTest, ContextsGoBeforeTheFontLibrary) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    // Stored in the context, the cache lives exactly as long as the context does.
    device.GetCurrentThreadContext().mDeviceCache =
        tq::MakeUnique<FaceCache>(device.GetFontManager().GetLibrary());
    render.reset();  // ASan reports a face released after its library
    // No message may have been recorded through the test hooks during teardown.
    EXPECT_TRUE(gpu_test::Hooks().messages.empty());
}

}  // namespace
