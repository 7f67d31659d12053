/*
 * Keeps the capture support and counters in one process-wide configuration under its own mutex,
 * and keeps whether a capture is running in the shared manager under the manager's mutex.
 * startCapture checks the destination, then whether a capture is already running, then any
 * configured start failure, and reports the first failure through the optional error. The test
 * hooks replace the support and read the counters.
 */
#include "mtl/CaptureManager.h"

#include "mtl/Testing.h"

namespace mtl {

namespace {

struct CaptureConfig {
    std::mutex mutex;
    test::CaptureSupport support;
    test::CaptureCounts counts;
};

CaptureConfig& GetCaptureConfig() {
    static CaptureConfig* config = new CaptureConfig;  // never destroyed: read at any exit
    return *config;
}

// Returns a copy, so callers use the support without holding the configuration mutex.
test::CaptureSupport CurrentSupport() {
    CaptureConfig& config = GetCaptureConfig();
    std::lock_guard lock(config.mutex);
    return config.support;
}

void Count(std::size_t test::CaptureCounts::*count) {
    CaptureConfig& config = GetCaptureConfig();
    std::lock_guard lock(config.mutex);
    ++(config.counts.*count);
}

void SetError(Ref<Error>* error, std::string description) {
    if (error != nullptr) *error = MakeRef<Error>(kCaptureErrorDomain, 1, std::move(description));
}

}  // namespace

CaptureManager& CaptureManager::sharedCaptureManager() {
    static CaptureManager* manager = new CaptureManager;  // never destroyed, like the real one
    return *manager;
}

bool CaptureManager::supportsDestination(CaptureDestination destination) const {
    return destination == CaptureDestination::DeveloperTools && CurrentSupport().developerTools;
}

bool CaptureManager::startCapture(const CaptureDescriptor& descriptor, Ref<Error>* error) {
    // The support is read before the manager's mutex is taken. The configuration mutex is
    // therefore only taken inside the manager's mutex, never the other way round.
    const test::CaptureSupport support = CurrentSupport();
    std::lock_guard lock(mMutex);
    if (descriptor.destination != CaptureDestination::DeveloperTools || !support.developerTools) {
        SetError(error, "The capture destination is not supported");
        return false;
    }
    if (mCapturing) {
        SetError(error, "A capture is already in progress");
        return false;
    }
    if (!support.startFailure.empty()) {
        SetError(error, support.startFailure);
        return false;
    }
    mCapturing = true;
    Count(&test::CaptureCounts::starts);
    return true;
}

void CaptureManager::stopCapture() {
    std::lock_guard lock(mMutex);
    // Only a running capture counts as a stop, so repeated calls leave the count unchanged.
    if (mCapturing) {
        Count(&test::CaptureCounts::stops);
    }
    mCapturing = false;
}

bool CaptureManager::isCapturing() const {
    std::lock_guard lock(mMutex);
    return mCapturing;
}

namespace test {

void SetCaptureSupport(CaptureSupport support) {
    {
        CaptureConfig& config = GetCaptureConfig();
        std::lock_guard lock(config.mutex);
        config.support = std::move(support);
    }
    // This call sits between the two locked sections because stopCapture takes the manager's mutex
    // and then the configuration's. Clearing the counts afterwards discards any stop it has just
    // counted.
    CaptureManager::sharedCaptureManager().stopCapture();
    CaptureConfig& config = GetCaptureConfig();
    std::lock_guard lock(config.mutex);
    config.counts = {};
}

CaptureCounts GetCaptureCounts() {
    CaptureConfig& config = GetCaptureConfig();
    std::lock_guard lock(config.mutex);
    return config.counts;
}

}  // namespace test

}  // namespace mtl
