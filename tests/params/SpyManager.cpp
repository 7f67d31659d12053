/*
 * LoadManager sets the spy's host kind before construction so that Init sees it; TestManager just
 * returns its stored JSON text.
 */
#include "SpyManager.h"

#include "SpyEffect.h"

namespace params_test {

TestManager::TestManager(std::string description) : mText(std::move(description)) {}

std::unique_ptr<TestManager> LoadManager(tq::HostKind hostKind, std::string description) {
    spy::GetSpy().EditHostDescription().mHostKind = hostKind;
    auto manager = std::make_unique<TestManager>(std::move(description));
    manager->Init();
    return manager;
}

}  // namespace params_test
