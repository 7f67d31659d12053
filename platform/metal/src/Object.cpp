/*
 * Gives every counted object a kind and a serial number from a process-wide counter. It reports
 * each object's creation and destruction to the live-object registry and deletes the object when
 * its last reference is released.
 */
#include "mtl/Object.h"

#include "exec/LiveObjects.h"
#include "mtl/Testing.h"

namespace mtl {

namespace {

std::uint64_t NextSerial() noexcept {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Object::Object(ObjectKind kind) : mKind(kind), mSerial(NextSerial()) {
    exec::RegisterLiveObject(mSerial, mKind);
}

Object::~Object() { exec::UnregisterLiveObject(mSerial, mKind); }

void Object::retain() const noexcept { mReferences.fetch_add(1, std::memory_order_relaxed); }

void Object::release() const noexcept {
    // fetch_sub returns the old count, so a result of 1 means this call dropped the last
    // reference.
    if (mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        lastReferenceReleased();
    }
}

void Object::lastReferenceReleased() const noexcept { delete this; }

namespace test {

bool LiveObjectRegistryEnabled() { return exec::LiveObjectRegistryEnabled(); }

std::size_t LiveObjectCount(ObjectKind kind) { return exec::LiveObjectCount(kind); }

}  // namespace test

}  // namespace mtl
