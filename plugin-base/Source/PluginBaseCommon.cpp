/*
 * Shared plug-in plumbing. Init builds the text file loader and the parameters manager, and
 * Cleanup releases both. Value loads and resets run inside named undo groups. Capture requests are
 * atomic flags: the Request methods set them, and the matching Take method consumes each one once.
 * Colour picking and message boxes only have fallback behaviour here.
 */
#include "PluginBase/PluginBaseCommon.h"

#include <nlohmann/json.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/Misc/RunThenCleanup.h"
#include "PluginBase/Misc/TextFileLoader.h"
#include "PluginBase/Parameters/Interact/InteractsManager.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "desktop/Alert.h"

namespace tq {

PluginBaseCommon::~PluginBaseCommon() = default;

void PluginBaseCommon::Init() {
    mTextFileLoader = MakeUnique<TextFileLoader>();
    mParametersManager = CreateParametersManager();
    // The manager must exist and be initialised before its global interact creator list is touched
    // below.
    mParametersManager->Init();
    // Hosts that draw custom parameters' interacts themselves get no viewer panels.
    if (!SupportsCustomInteract() && SupportsOverlay()) {
        mParametersManager->GetGlobalInteractCreators().push_back(
            [] { return UniquePtr<InteractBase>(MakeUnique<OverlayComponentsManager>()); });
    }
}

void PluginBaseCommon::Cleanup() {
    mTextFileLoader.reset();
    mParametersManager.reset();
}

namespace {

// Runs the edit inside a named undo group, closed on every exit.
template <typename Edit>
void InUndoGroup(PluginBaseCommon& plugin, const std::string& name, Edit&& edit) {
    plugin.StartUndoGroup(name);
    RunThenCleanup(edit, [&] { plugin.EndUndoGroup(); });
}

}  // namespace

void PluginBaseCommon::ApplyParametersDefaultValues(int group) {
    InUndoGroup(*this, "Reset Values", [&] { DoApplyParametersDefaultValues(group); });
}

void PluginBaseCommon::LoadParametersJson(const nlohmann::json& values) {
    InUndoGroup(*this, "Load Values", [&] { DoLoadParametersJson(values); });
}

bool PluginBaseCommon::MessageBoxWaitResult(std::string_view text, std::string_view title) {
    desktop::ShowAlert(title, text);
    // The alert gives no answer back, so the result is always false whatever the user does.
    return false;
}

void PluginBaseCommon::RequestRenderCapturing() {
    // The redraw is asked for first, then the flag is raised for TakeRenderCapturingRequest to
    // consume. RequestForceRedraw is empty in this class.
    RequestForceRedraw();
    mRenderCapturingRequested.store(true);
}

void PluginBaseCommon::RequestForceRedraw() {}

void PluginBaseCommon::RequestRenderStateCapturing() {
    RequestForceRedraw();
    mRenderStateCapturingRequested.store(true);
}

bool PluginBaseCommon::HasColorPicker() const { return false; }

glm::vec4 PluginBaseCommon::ColorPickerDialog(const glm::vec4& colour, std::string_view) const { return colour; }

namespace {

bool Take(std::atomic<bool>& request) {
    bool expected = true;
    // This succeeds only if the flag was true, and it clears the flag in the same atomic step, so
    // each request is taken once even with several callers. For example, two Take calls after one
    // request return true, then false.
    return request.compare_exchange_strong(expected, false);
}

}  // namespace

bool PluginBaseCommon::TakeRenderCapturingRequest() { return Take(mRenderCapturingRequested); }

bool PluginBaseCommon::TakeRenderStateCapturingRequest() { return Take(mRenderStateCapturingRequested); }

}  // namespace tq
