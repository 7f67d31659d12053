#include "SpyEffect.h"

#include "PluginBase/PluginHooks.h"

namespace spy {

void SpyPlugin::OnLoad() {
    PluginBase::OnLoad();
    if (mAfterLoad) {
        mAfterLoad();
    }
}

void SpyPlugin::Describe() {
    if (mOnDescribe) {
        mOnDescribe();
        return;
    }
    PluginBase::Describe();
}

SpyPlugin& GetSpy() { return static_cast<SpyPlugin&>(tq::GetPluginBase()); }

}  // namespace spy

namespace tq {

UniquePtr<PluginBase> CreatePlugin() { return MakeUnique<spy::SpyPlugin>(); }
const char* GetPluginName() { return "Spy"; }
const char* GetPluginID() { return "org.nimbrel.tests.Spy"; }
const char* GetPluginCategory() { return "Tests"; }
const char* GetPluginMatchName() { return "Tests Spy"; }
int GetMajorVersion() { return 2; }
int GetMinorVersion() { return 7; }
int GetBugVersion() { return 1; }
bool IsBetaVersion() { return true; }

}  // namespace tq
