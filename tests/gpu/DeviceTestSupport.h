/*
 * Shared helpers for device tests. A fixture resets the device list before and after each test.
 * Factory helpers build a render over chosen device configurations, and a macro checks the code
 * and message of a thrown tq::Exception. MakeRender installs the configurations before it calls
 * Render::Create, so the render enumerates exactly those devices.
 */
#pragma once

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mtl/Testing.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "PluginBase/Render/Render.h"
#include "TestHooks.h"

namespace gpu_test {

// The text a tq::Exception of code 1 carries for a message.
inline std::string FailureText(const std::string& message) {
    // EXPECT_TQ_FAILURE matches this as a substring, so any other text around it in what() does
    // not fail the check.
    return "with message \"" + message + "\" and code kOfxStatFailed";
}

// Expects the statement to throw a tq::Exception of code 1 with exactly this message.
#define EXPECT_TQ_FAILURE(statement, message)                                                  \
    do {                                                                                       \
        try {                                                                                  \
            statement;                                                                         \
            ADD_FAILURE() << "no exception from " #statement;                                  \
        } catch (const ::tq::Exception& exception) {                                           \
            EXPECT_EQ(exception.GetCode(), 1);                                                 \
            EXPECT_THAT(exception.what(), ::testing::HasSubstr(::gpu_test::FailureText(message))); \
        }                                                                                      \
    } while (false)

// Each test starts on the one default stand-in device and leaves it so.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { mtl::test::ResetDevices(); }
    // Resetting again on the way out keeps one test's device list from leaking into the next.
    void TearDown() override {
        mtl::test::ResetDevices();
        // Capture support is global too; it is cleared so a test that set it does not affect later
        // ones.
        mtl::test::SetCaptureSupport({});
    }

    static tq::UniquePtr<tq::render::Render> MakeRender(std::vector<mtl::DeviceConfig> devices) {
        // Must come before Create, which sees whatever devices are set at that moment.
        mtl::test::SetDevices(std::move(devices));
        return tq::render::Render::Create(tq::render::GAPI::Default);
    }

    static tq::render::DeviceMetal& AnyDeviceMetal(tq::render::Render& render) {
        // dynamic_cast on a reference throws std::bad_cast if the device is not a DeviceMetal,
        // which fails the test instead of yielding null.
        return dynamic_cast<tq::render::DeviceMetal&>(render.GetAnyDevice());
    }

    // Starts from the default configuration and overrides only the name and registry id, so
    // several devices can be told apart.
    static mtl::DeviceConfig Config(std::string name, std::uint64_t registryID) {
        auto config = mtl::DefaultDeviceConfig();
        config.name = std::move(name);
        config.registryID = registryID;
        return config;
    }
};

}  // namespace gpu_test
