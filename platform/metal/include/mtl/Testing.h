#pragma once

// What tests may change in the stand-in: the device list, capture support, and a look at the
// objects alive and the captures made.

#include <cstddef>
#include <string>
#include <vector>

#include "mtl/Device.h"
#include "mtl/Object.h"

namespace mtl::test {

// Replaces the device list that CopyAllDevices reports (devices already handed out stay alive
// with their owners). An empty list means a machine without a GPU.
void SetDevices(std::vector<DeviceConfig> devices);
// Back to the one default device.
void ResetDevices();

struct CaptureSupport {
    bool developerTools = false;
    // When not empty, startCapture fails with this text.
    std::string startFailure;
};
// Also stops a running capture and sets the counts below back to 0.
void SetCaptureSupport(CaptureSupport support);

// Captures started, and running captures stopped, since capture support was last set.
struct CaptureCounts {
    std::size_t starts = 0;
    std::size_t stops = 0;
};
CaptureCounts GetCaptureCounts();

// Whether this build keeps the live-object registry (the test build does).
bool LiveObjectRegistryEnabled();
// Objects of a kind alive now; 0 when the registry is not kept.
std::size_t LiveObjectCount(ObjectKind kind);

// synchronizeResource commands executed so far by every command buffer.
std::size_t SynchronizeResourceCount();

}  // namespace mtl::test
