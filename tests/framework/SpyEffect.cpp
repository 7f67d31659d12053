/*
 * Implements the spy plug-in's hooks and the global plug-in hooks that create and identify it.
 * OnLoad and Describe run the base framework's work, but a test's callbacks can run after load or
 * replace describe outright. Draw returns what the test's mDraw gives, or a null list without one.
 * The version hooks read the shared, mutable Version, and RegisterTextFiles hands every pair in
 * the shared GetTextFiles list to the loader, so tests must change these before the framework
 * queries them. GetSpy's downcast relies on CreatePlugin below making a SpyPlugin.
 */
#include "SpyEffect.h"

#include "PluginBase/Misc/TextFileLoader.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginHooks.h"

namespace spy {

void SpyPlugin::OnLoad() {
    // The base load runs first, so mAfterLoad sees and may override what it set up.
    PluginBase::OnLoad();
    if (mAfterLoad) {
        mAfterLoad();
    }
}

void SpyPlugin::Describe() {
    if (mOnDescribe) {
        mOnDescribe();
        // Returning here skips PluginBase::Describe entirely, not just part of it.
        return;
    }
    PluginBase::Describe();
}

namespace {

class EmptyManager : public tq::ParametersManagerBase {
public:
    // The description lists no parameters, so the manager built from it packs none.
    std::string GetJsonDescription() const override { return R"({"parameters": []})"; }
};

}  // namespace

tq::UniquePtr<tq::ParametersManagerBase> SpyPlugin::CreateParametersManager() {
    return tq::MakeUnique<EmptyManager>();
}

SpyPlugin::RenderSettings SpyPlugin::GetRenderSettings() { return {{}, {}, {}, 1024, 32, 128}; }

// The splat effect's formats: U8 and F16 draw in half floats, U16 in 16-bit unorm, the rest in
// floats, whatever the channels.
tq::render::Format SpyPlugin::GetRenderTargetFormat(tq::PixelChannels, tq::ChannelFormat format) {
    using tq::render::Format;
    switch (format) {
    case tq::ChannelFormat::U8:
    case tq::ChannelFormat::F16:
        return Format::R16G16B16A16_FLOAT;
    case tq::ChannelFormat::U16:
        return Format::R16G16B16A16_UNORM;
    default:
        return Format::R32G32B32A32_FLOAT;
    }
}

tq::UniquePtr<tq::render::CommandList> SpyPlugin::Draw(tq::render::Device& device, const tq::DrawInfo& info,
                                                       tq::render::Texture& target) {
    // A null list is what the spy returns whenever no test has set mDraw.
    return mDraw ? mDraw(device, info, target) : nullptr;
}

tq::TextFileLoader& SpyPlugin::TextFiles() {
    if (!mTextFileLoader) {
        mTextFileLoader = tq::MakeUnique<tq::TextFileLoader>();
    }
    return *mTextFileLoader;
}

// The static_cast is unchecked and only valid because CreatePlugin makes a SpyPlugin.
SpyPlugin& GetSpy() { return static_cast<SpyPlugin&>(tq::GetPluginBase()); }

Version& GetVersion() {
    // A function-local static is built on first call with the header's defaults (2.7.1, beta) and
    // then shared by every test, so a change lasts until a test resets it.
    static Version version;
    return version;
}

std::vector<std::pair<std::string, std::string_view>>& GetTextFiles() {
    // Starts empty, and entries persist across tests; each string_view must outlive the
    // registration that reads it.
    static std::vector<std::pair<std::string, std::string_view>> files;
    return files;
}

}  // namespace spy

namespace tq {

UniquePtr<PluginBase> CreatePlugin() { return MakeUnique<spy::SpyPlugin>(); }
const char* GetPluginName() { return "Spy"; }
const char* GetPluginID() { return "org.nimbrel.tests.Spy"; }
const char* GetPluginCategory() { return "Tests"; }
const char* GetPluginMatchName() { return "Tests Spy"; }
int GetMajorVersion() { return spy::GetVersion().mMajor; }
int GetMinorVersion() { return spy::GetVersion().mMinor; }
int GetBugVersion() { return spy::GetVersion().mBug; }
bool IsBetaVersion() { return spy::GetVersion().mBeta; }

void RegisterTextFiles(TextFileLoader& loader) {
    // Registers in list order; an empty list registers nothing.
    for (const auto& [path, text] : spy::GetTextFiles()) {
        loader.Register(path, text);
    }
}

}  // namespace tq
