/*
 * With MTL_LIVE_OBJECT_REGISTRY defined, keeps the serials of live objects and a count per
 * ObjectKind in one registry guarded by a single mutex, so calls from any thread see each other's
 * changes; without it, every function is a stub. A kind's count is right only when each Unregister
 * matches an earlier Register of the same serial and kind.
 */
#include "exec/LiveObjects.h"

#include <array>
#include <mutex>
#include <unordered_set>

namespace mtl::exec {

#ifdef MTL_LIVE_OBJECT_REGISTRY

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<std::uint64_t> serials;
    std::array<std::size_t, static_cast<std::size_t>(ObjectKind::Count)> counts{};
};

Registry& GetRegistry() {
    static Registry* registry = new Registry;  // never destroyed: objects may outlive statics
    return *registry;
}

}  // namespace

bool LiveObjectRegistryEnabled() noexcept { return true; }

void RegisterLiveObject(std::uint64_t serial, ObjectKind kind) noexcept {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    try {
        registry.serials.insert(serial);
    } catch (...) {
        std::terminate();  // a registry that misses objects would report false failures
    }
    // A serial registered twice is one set entry but two counts, so one Unregister removes it from
    // the set while a count remains.
    ++registry.counts[static_cast<std::size_t>(kind)];
}

void UnregisterLiveObject(std::uint64_t serial, ObjectKind kind) noexcept {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.serials.erase(serial);
    --registry.counts[static_cast<std::size_t>(kind)];
}

bool IsAlive(std::uint64_t serial) noexcept {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    // Answered under the lock, so it reflects every registration and release completed before the
    // call.
    return registry.serials.contains(serial);
}

std::size_t LiveObjectCount(ObjectKind kind) noexcept {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.counts[static_cast<std::size_t>(kind)];
}

#else

bool LiveObjectRegistryEnabled() noexcept { return false; }
void RegisterLiveObject(std::uint64_t, ObjectKind) noexcept {}
void UnregisterLiveObject(std::uint64_t, ObjectKind) noexcept {}
// Without a registry every serial counts as alive, so no command is refused for a released object.
bool IsAlive(std::uint64_t) noexcept { return true; }
std::size_t LiveObjectCount(ObjectKind) noexcept { return 0; }

#endif

}  // namespace mtl::exec
