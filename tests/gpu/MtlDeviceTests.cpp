/*
 * Checks the mtl device list and capture manager. By default the list holds one software device
 * with fixed properties, and CopyAllDevices returns the same device object on repeated calls.
 * Tests replace the list with their own configurations through mtl::test::SetDevices. Devices
 * already handed out keep their settings after the list changes. Capture stays unsupported until
 * mtl::test::SetCaptureSupport turns it on, and a message in that setting makes starts fail with
 * that text.
 */
#include "MtlTestSupport.h"

namespace {

using mtl::GPUFamily;

class DeviceListTest : public mtl_test::StandInTest {};

TEST_F(DeviceListTest, TheDefaultDeviceIsTheSoftwareGpu) {
    const auto devices = mtl::CopyAllDevices();
    ASSERT_EQ(devices.size(), 1u);
    const mtl::Device& device = *devices[0];
    EXPECT_EQ(device.name(), "Software GPU");
    EXPECT_NE(device.registryID(), 0u);
    EXPECT_TRUE(device.respondsToHasUnifiedMemory());
    EXPECT_TRUE(device.hasUnifiedMemory());
    for (GPUFamily family : {GPUFamily::Apple3, GPUFamily::Common1, GPUFamily::Common2, GPUFamily::Common3}) {
        EXPECT_TRUE(device.supportsFamily(family)) << static_cast<int>(family);
    }
    EXPECT_FALSE(device.supportsFamily(GPUFamily::Apple4));
    EXPECT_TRUE(device.supportsFeatureSet(mtl::FeatureSet::macOS_GPUFamily1_v2));
    EXPECT_EQ(device.simdWidth(), 32u);
    EXPECT_EQ(device.maxThreadsPerThreadgroup().width, 1024u);
    EXPECT_EQ(device.maxTextureDimension(), 16384u);
    EXPECT_EQ(mtl::CopyAllDevices()[0].get(), devices[0].get()) << "the same device on every call";
}

TEST_F(DeviceListTest, TestsConfigureTheDeviceList) {
    mtl::DeviceConfig old = mtl::DefaultDeviceConfig();
    old.name = "Old GPU";
    old.registryID = 7;
    // With an empty family set this device answers false for Common1. NotResponding makes both
    // unified-memory queries read false.
    old.families = {};
    old.unifiedMemory = mtl::UnifiedMemory::NotResponding;
    old.lowPower = true;
    mtl::test::SetDevices({mtl::DefaultDeviceConfig(), old});

    const auto devices = mtl::CopyAllDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]->name(), "Old GPU");
    EXPECT_FALSE(devices[1]->respondsToHasUnifiedMemory());
    EXPECT_FALSE(devices[1]->hasUnifiedMemory());
    EXPECT_TRUE(devices[1]->isLowPower());
    EXPECT_FALSE(devices[1]->supportsFamily(GPUFamily::Common1));

    // An empty list is allowed. The devices fetched above are still held by the test and still
    // read back their names.
    mtl::test::SetDevices({});
    EXPECT_TRUE(mtl::CopyAllDevices().empty());
    EXPECT_EQ(devices[1]->name(), "Old GPU") << "devices handed out stay alive";
}

TEST_F(DeviceListTest, CaptureIsUnsupportedUnlessConfigured) {
    mtl::CaptureManager& manager = mtl::CaptureManager::sharedCaptureManager();
    // The descriptor uses the fixture's device, and the same descriptor is reused for every start
    // below.
    mtl::CaptureDescriptor descriptor{mDevice.get(), mtl::CaptureDestination::DeveloperTools};
    mtl::Ref<mtl::Error> error;
    EXPECT_FALSE(manager.supportsDestination(mtl::CaptureDestination::DeveloperTools));
    EXPECT_FALSE(manager.startCapture(descriptor, &error));
    ASSERT_TRUE(error);

    // Under this setting DeveloperTools is accepted while GPUTraceDocument is still refused.
    // startCapture also accepts a null error pointer.
    mtl::test::SetCaptureSupport({true, ""});
    EXPECT_TRUE(manager.supportsDestination(mtl::CaptureDestination::DeveloperTools));
    EXPECT_FALSE(manager.supportsDestination(mtl::CaptureDestination::GPUTraceDocument));
    EXPECT_TRUE(manager.startCapture(descriptor, nullptr));
    EXPECT_TRUE(manager.isCapturing());
    EXPECT_FALSE(manager.startCapture(descriptor, &error)) << "one capture at a time";
    manager.stopCapture();
    EXPECT_FALSE(manager.isCapturing());

    // The message field becomes the refusal: startCapture fails, the error carries the text
    // unchanged, and no capture is left running.
    mtl::test::SetCaptureSupport({true, "Capture refused by the test"});
    EXPECT_FALSE(manager.startCapture(descriptor, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Capture refused by the test");
    EXPECT_FALSE(manager.isCapturing());
}

}  // namespace
