#pragma once

#include <mutex>

#include "mtl/Enums.h"
#include "mtl/Error.h"
#include "mtl/Object.h"

namespace mtl {

class Device;

struct CaptureDescriptor {
    Device* captureObject = nullptr;
    CaptureDestination destination = CaptureDestination::DeveloperTools;
};

// Frame capture. The stand-in captures nothing: it reports no supported destination unless a
// test configures one (mtl/Testing.h), and then only keeps the capturing state.
class CaptureManager {
public:
    static CaptureManager& sharedCaptureManager();

    bool supportsDestination(CaptureDestination destination) const;
    // False, with the reason in *error when given, if the destination is not supported, a capture
    // is running, or the configured start failure is set.
    bool startCapture(const CaptureDescriptor& descriptor, Ref<Error>* error);
    void stopCapture();
    bool isCapturing() const;

private:
    CaptureManager() = default;

    mutable std::mutex mMutex;
    bool mCapturing = false;
};

}  // namespace mtl
