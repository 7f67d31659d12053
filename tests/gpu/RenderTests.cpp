/*
 * Checks the Metal render through the generic Render interface: which API values Render::Create
 * accepts, how the device description text is assembled, how devices are keyed by ID, what
 * capabilities each simulated device configuration reports, how frame capture starts and stops,
 * and how heap sizes set on the render reach the descriptor heaps of thread contexts. Most tests
 * build a render from explicit device configurations through MakeRender from DeviceTest. The rest
 * take the default machine through Render::Create.
 */
#include <algorithm>
#include <sstream>

#include <mtl/CaptureManager.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "PluginBase/Render/Metal/RenderMetal.h"

namespace {

using namespace tq::render;
using gpu_test::DeviceTest;
using ::testing::UnorderedElementsAre;

class RenderTest : public DeviceTest {};

// Default and Metal both yield a RenderMetal over the same devices, so their descriptions match.
// Any other enumerator value, here 2, throws with that value in its message.
TEST_F(RenderTest, CreateTakesBothApiValuesAndRefusesOthers) {
    auto first = Render::Create(GAPI::Default);
    auto second = Render::Create(GAPI::Metal);
    EXPECT_NE(dynamic_cast<RenderMetal*>(first.get()), nullptr);
    EXPECT_NE(dynamic_cast<RenderMetal*>(second.get()), nullptr);
    EXPECT_EQ(first->GetDescription(), second->GetDescription());
    EXPECT_EQ(first->GetDescription(), "Software GPU Common3 Feature Set");
    EXPECT_TQ_FAILURE(Render::Create(static_cast<GAPI>(2)), "Failed to create a render of type 2");
}

// The effect's hook runs inside construction, when the heap sizes are already the defaults.
TEST_F(RenderTest, ConstructionRegistersShadersWithDefaultHeapSizes) {
    // The hook log is a function-local static shared by every test, so it is cleared first to make
    // sure the vector checked below comes from this construction.
    gpu_test::Hooks().registeredHeapSizes.clear();
    auto render = Render::Create(GAPI::Default);
    // The three values are the CBV/SRV/UAV, render target and sampler sizes, in the order the hook
    // records them.
    EXPECT_EQ(gpu_test::Hooks().registeredHeapSizes, (std::vector<int>{1024, 32, 128}));
}

// Three devices give two separators and no trailing newline. A device is described by its name
// plus its highest Common family as a feature set. A device with only a non-Common family, Bare
// GPU, gets its name alone. The line order is not fixed, hence the unordered match.
TEST_F(RenderTest, DescriptionNamesEachDeviceOnItsOwnLine) {
    auto common2 = Config("Second GPU", 2);
    common2.families = {mtl::GPUFamily::Common1, mtl::GPUFamily::Common2};
    auto bare = Config("Bare GPU", 3);
    bare.families = {mtl::GPUFamily::Apple3};
    auto render = MakeRender({Config("First GPU", 1), common2, bare});

    const auto description = render->GetDescription();
    EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 2);
    EXPECT_NE(description.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream text(description);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    EXPECT_THAT(lines, UnorderedElementsAre("First GPU Common3 Feature Set",
                                            "Second GPU Common2 Feature Set", "Bare GPU"));
    EXPECT_EQ(render->GetDeviceById(2).GetName(), "Second GPU");
}

// With no devices the render is still built and its description reports the lack, but both device
// lookups throw.
TEST_F(RenderTest, MachineWithoutDevicesStillMakesARender) {
    auto render = MakeRender({});
    EXPECT_EQ(render->GetDescription(), "No suitable render device was found.");
    EXPECT_TQ_FAILURE(render->GetAnyDevice(), "Failed to get a render");
    EXPECT_TQ_FAILURE(render->GetDeviceById(1), "Failed to get a render by a device ID");
}

// Devices are keyed by ID, so of two configurations with ID 7 only the later survives, and it is
// the one any lookup returns.
TEST_F(RenderTest, LaterDeviceWithTheSameIdReplacesTheEarlier) {
    auto render = MakeRender({Config("Earlier", 7), Config("Later", 7)});
    EXPECT_EQ(render->GetAnyDevice().GetName(), "Later");
    EXPECT_EQ(render->GetDescription(), "Later Common3 Feature Set");
}

TEST_F(RenderTest, CapabilitiesAndUnifiedMemory) {
    using mtl::UnifiedMemory;
    struct Row {
        const char* name;
        std::vector<mtl::GPUFamily> families;
        std::vector<mtl::FeatureSet> featureSets;
        UnifiedMemory unifiedMemory;
        bool lowPower;
        int maxTextureDimension;
        bool waveOperations;
        bool unified;
    };
    // Expected results per configuration. Apple3 raises the texture limit to 16384 and enables
    // wave operations. The unified flag follows UnifiedMemory when it is Present or Absent. When
    // the device does not respond, the flag falls back to the low-power setting, so the old
    // low-power device counts as unified and the old discrete one does not.
    const Row rows[] = {
        {"apple3", {mtl::GPUFamily::Apple3}, {mtl::FeatureSet::macOS_GPUFamily1_v2},
         UnifiedMemory::Present, false, 16384, true, true},
        {"discrete", {mtl::GPUFamily::Mac2}, {mtl::FeatureSet::macOS_GPUFamily1_v1},
         UnifiedMemory::Absent, true, 8192, false, false},
        {"old low power", {}, {}, UnifiedMemory::NotResponding, true, 8192, false, true},
        {"old discrete", {}, {}, UnifiedMemory::NotResponding, false, 8192, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto config = Config(row.name, 1);
        config.families = row.families;
        config.featureSets = row.featureSets;
        config.unifiedMemory = row.unifiedMemory;
        config.lowPower = row.lowPower;
        auto render = MakeRender({config});
        auto& device = AnyDeviceMetal(*render);
        EXPECT_EQ(device.GetMaxTextureDimension(), row.maxTextureDimension);
        EXPECT_EQ(device.GetWaveOperationsSupported(), row.waveOperations);
        EXPECT_EQ(device.HasUnifiedMemory(), row.unified);
        // Each device keeps a reference back to the render that created it.
        EXPECT_EQ(&device.GetRender(), render.get());
    }
}

// The default device has no capture support, so StartCapturing returns without starting the shared
// capture manager and EndCapturing has nothing to stop.
TEST_F(RenderTest, CaptureWithoutSupportDoesNothing) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    EXPECT_FALSE(device.CapturingAvailable());
    device.StartCapturing();
    EXPECT_FALSE(mtl::CaptureManager::sharedCaptureManager().isCapturing());
    device.EndCapturing();
}

TEST_F(RenderTest, CaptureStartsRestartsAndStops) {
    // The pair enables capture support with an empty error text, so starting succeeds.
    mtl::test::SetCaptureSupport({true, ""});
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    auto& manager = mtl::CaptureManager::sharedCaptureManager();
    EXPECT_TRUE(device.CapturingAvailable());
    device.StartCapturing();
    EXPECT_TRUE(manager.isCapturing());
    device.StartCapturing();  // a running capture is stopped first
    EXPECT_TRUE(manager.isCapturing());
    device.EndCapturing();
    EXPECT_FALSE(manager.isCapturing());
}

TEST_F(RenderTest, CaptureThatFailsToStartThrows) {
    // A non-empty second field makes the capture manager refuse to start. The device turns that
    // refusal into a tq::Exception naming the Objective-C call and the refusal text, with an empty
    // object name.
    mtl::test::SetCaptureSupport({true, "Capture refused"});
    auto render = Render::Create(GAPI::Default);
    try {
        render->GetAnyDevice().StartCapturing();
        ADD_FAILURE() << "capture started";
    } catch (const tq::Exception& exception) {
        EXPECT_THAT(exception.what(),
                    ::testing::HasSubstr(
                        "Failed to create Metal object \"\" with code \"[MTLCaptureManager."
                        "sharedCaptureManager startCaptureWithDescriptor:...]\" with error: "
                        "Capture refused\""));
    }
}

// New sizes reach every device and the heaps of contexts made afterwards.
TEST_F(RenderTest, HeapSizesReachNewContexts) {
    auto render = MakeRender({Config("One", 1), Config("Two", 2)});
    // The sizes are set after the devices exist. Contexts requested afterwards, on both devices,
    // are built with 7, 3 and 5 instead of the defaults 1024, 32 and 128.
    render->SetCbvSrvUavHeapSize(7);
    render->SetRenderTargetHeapSize(3);
    render->SetSamplerHeapSize(5);
    for (const uint64_t id : {1, 2}) {
        auto& context = render->GetDeviceById(id).GetCurrentThreadContext();
        // The context holds its heaps through the base interface. The reference dynamic_cast
        // exposes size, name and type, and throws std::bad_cast if the heap is of another class.
        const auto& cbvSrvUav = dynamic_cast<DescriptorHeapGeneral&>(*context.mCbvSrvUavHeap);
        const auto& renderTargets = dynamic_cast<DescriptorHeapGeneral&>(*context.mRenderTargetHeap);
        const auto& samplers = dynamic_cast<DescriptorHeapGeneral&>(*context.mSamplerHeap);
        EXPECT_EQ(cbvSrvUav.GetSize(), 7);
        EXPECT_EQ(cbvSrvUav.GetName(), "PluginBase_CB_SR_UA_Heap");
        EXPECT_EQ(cbvSrvUav.GetType(), DescriptorHeapType::CBV_SRV_UAV);
        EXPECT_EQ(renderTargets.GetSize(), 3);
        EXPECT_EQ(renderTargets.GetName(), "PluginBaseRenderTargetHeap");
        EXPECT_EQ(renderTargets.GetType(), DescriptorHeapType::RTV);
        EXPECT_EQ(samplers.GetSize(), 5);
        EXPECT_EQ(samplers.GetName(), "PluginBaseSamplerHeap");
        EXPECT_EQ(samplers.GetType(), DescriptorHeapType::Sampler);
    }
}

}  // namespace
