/*
 * Implements the parameter-test plugin. A parameters manager reads its control description from a
 * JSON fixture, registers a custom "Text" parameter type, and adds a visibility rule and three
 * button handlers once the base Init has run. The plugin hands out that manager, fixed render
 * settings and camera distances read from the "Count" parameter. The tq hooks at the end create
 * the plugin and report its name, identifiers and version.
 */
#include "ParamsEffect.h"

#include <fstream>
#include <sstream>

#include "PluginBase/Parameters/ParameterProperties.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginHooks.h"

namespace params_effect {

namespace {

// Returns the fixture file's whole text as one string. The path is the build-time
// NIMBREL_FIXTURES_DIR prefix joined with a fixed relative name.
std::string ReadDescription() {
    std::ifstream file(NIMBREL_FIXTURES_DIR "/params/ofx-effect.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class Manager : public tq::ParametersManagerBase {
public:
    Manager() {
        // Only the middle of the three callbacks is given. For any description and JSON it
        // receives, it makes settings whose custom type is "Text".
        RegisterCustomParameter("Text", {nullptr,
                                         [](const tq::ParameterDescription&, const nlohmann::json&) {
                                             auto settings = tq::MakeUnique<tq::ParameterCustomSettings>();
                                             settings->mCustomType = "Text";
                                             return settings;
                                         },
                                         nullptr});
    }

    void Init() override {
        ParametersManagerBase::Init();
        // Runs on each UI update: "Offset" is shown or hidden from the current boolean value of
        // "Use Offset".
        AddUpdateUIHandler([](const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties) {
            properties.Show(getter.GetDesc(kOffset), getter.GetBool(kUseOffset));
        });
        // Each button handler ignores its int32_t argument. Dump shows the JSON from
        // DumpJson(getter, -1) as a plain message.
        RegisterParameterChangedHandler(kDump, [this](const auto& getter, const auto&, int32_t) {
            tq::GetPluginBase().ShowMessage(DumpJson(getter, -1).dump(), tq::PluginBaseCommon::MessageType::Message);
        });
        RegisterParameterChangedHandler(kLoad, [this](const auto& getter, const auto& setter, int32_t) {
            // The text returned for the kValues parameter is parsed as JSON, so text that is not
            // valid JSON makes nlohmann::json::parse throw inside the handler.
            LoadJson(setter, nlohmann::json::parse(getter.GetFilePath(kValues).string()));
        });
        RegisterParameterChangedHandler(kReset, [this](const auto&, const auto& setter, int32_t) {
            ApplyDefaultValues(setter, -1);
        });
    }

    std::string GetJsonDescription() const override { return ReadDescription(); }
};

}  // namespace

tq::UniquePtr<tq::ParametersManagerBase> ParamsPlugin::CreateParametersManager() { return tq::MakeUnique<Manager>(); }

ParamsPlugin::RenderSettings ParamsPlugin::GetRenderSettings() { return {{}, {}, {}, 512, 16, 64}; }

glm::vec2 ParamsPlugin::GetCameraNearFar(const tq::ParameterCurrentValueGetter& current,
                                         const tq::ParameterTemporalValueGetter& temporal) const {
    return {static_cast<float>(current.GetInt(kCount)), static_cast<float>(temporal.GetInt(kCount, 5.0))};
}

// The static_cast holds because CreatePlugin below only ever makes a ParamsPlugin.
ParamsPlugin& GetPlugin() { return static_cast<ParamsPlugin&>(tq::GetPluginBase()); }

}  // namespace params_effect

namespace tq {

UniquePtr<PluginBase> CreatePlugin() { return MakeUnique<params_effect::ParamsPlugin>(); }
const char* GetPluginName() { return "Params"; }
const char* GetPluginID() { return "org.nimbrel.tests.Params"; }
const char* GetPluginCategory() { return "Tests"; }
const char* GetPluginMatchName() { return "Tests Params"; }
int GetMajorVersion() { return 1; }
int GetMinorVersion() { return 0; }
int GetBugVersion() { return 0; }
bool IsBetaVersion() { return false; }
// Nothing is drawn, so no text files or shaders are registered.
void RegisterTextFiles(TextFileLoader&) {}
void render::RegisterShaders(render::Render&) {}

}  // namespace tq
