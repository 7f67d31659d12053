/*
 * Serves as the OpenFX overlay entry point and the per-instance state behind it. OverlayEntryPoint
 * finds the interact's property set and effect, then RunInstanceAction works out what to do:
 * create and destroy manage an InteractEventsOFX kept as the instance's data pointer, key actions
 * update the desktop modifier flags, and draw and pen actions go to that state's InteractsManager.
 * Each pen action builds a getter, a setter and an input record through RunPenAction. State
 * carries over between actions: PenDown times clicks to spot a double click and records whether
 * the click captured, PenMotion then drags instead of hovering, and PenUp sends the last drag step
 * and ends the capture.
 */
#include "PluginBase/Parameters/OFX/InteractEventsOFX.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "OFX/CheckStatus.h"
#include "PluginBase/EntryPoint.h"
#include "PluginBase/Parameters/OFX/ParameterValuesOFX.h"
#include "PluginBase/Parameters/OFX/UIGraphicsOFX.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Parameters/SpatialValues.h"
#include "PluginBase/PluginBase.h"
#include "desktop/ModifierFlags.h"

namespace tq {
namespace {

// Two pen-downs closer than this make a double click.
constexpr int64_t kDoubleClickNanoseconds = 501'000'000;

int64_t SteadyClock() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clock behind double-click timing, which SetInteractClockForTesting can replace.
int64_t (*gClock)() = &SteadyClock;

// The action has been checked for null at the entry point before any comparison.
bool Is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

OfxPropertySetHandle InteractProperties(OfxInteractHandle interact) {
    OfxPropertySetHandle props = nullptr;
    TQ_CHECK_STATUS(GetPluginBase().GetInteractHost()->interactGetPropertySet( interact, &props),
                    "Failed to call GetPluginBase().GetInteractHost()->interactGetPropertySet( interact, &props)");
    return props;
}

OfxImageEffectHandle EffectInstance(OfxPropertySetHandle props) {
    void* effect = nullptr;
    TQ_CHECK_STATUS(GetPluginBase().GetPropHost()->propGetPointer( props, kOfxPropEffectInstance, 0, &effect),
                    "Failed to call GetPluginBase().GetPropHost()->propGetPointer( props, kOfxPropEffectInstance, 0, "
                    "&effect)");
    return static_cast<OfxImageEffectHandle>(effect);
}

// The instance's state is the host's from the moment it is stored.
InteractEventsOFX& StoreNewState(OfxPropertySetHandle props) {
    auto interactEvents = std::make_unique<InteractEventsOFX>();
    TQ_CHECK_STATUS(GetPluginBase().GetPropHost()->propSetPointer( props, kOfxPropInstanceData, 0, interactEvents.get()),
                    "Failed to call GetPluginBase().GetPropHost()->propSetPointer( props, kOfxPropInstanceData, 0, "
                    "interactEvents)");
    // Ownership leaves the unique pointer only after the store call, so the state is held here
    // while that call runs.
    return *interactEvents.release();
}

InteractEventsOFX* ReadState(OfxPropertySetHandle props) {
    InteractEventsOFX* interactEvents = nullptr;
    TQ_CHECK_STATUS(GetPluginBase().GetPropHost()->propGetPointer( props, kOfxPropInstanceData, 0,
                                                                  reinterpret_cast<void**>(&interactEvents)),
                    "Failed to call GetPluginBase().GetPropHost()->propGetPointer( props, kOfxPropInstanceData, 0, "
                    "reinterpret_cast<void**>(&interactEvents))");
    // Null when no state was stored or after it was destroyed.
    return interactEvents;
}

// A late action finds no state rather than freed memory; the host's answer changes nothing.
void DestroyState(OfxPropertySetHandle props, InteractEventsOFX* interactEvents) {
    if (interactEvents) {
        delete interactEvents;
        GetPluginBase().GetPropHost()->propSetPointer( props, kOfxPropInstanceData, 0, nullptr);
    }
}

// The modifier bit a key stands for; Control stands for Command.
uint64_t ModifierOfKey(int keySym) {
    switch (keySym) {
    case kOfxKey_Shift_L:
    case kOfxKey_Shift_R: return desktop::kModifierShift;
    case kOfxKey_Control_L:
    case kOfxKey_Control_R: return desktop::kModifierCommand;
    case kOfxKey_Alt_L:
    case kOfxKey_Alt_R: return desktop::kModifierOption;
    default: return 0;
    }
}

// Keeps the desktop modifier flags in step with the host's key actions, which reach no editor.
void TrackModifierKeys(const char* action) {
    // Losing focus clears every flag, so a modifier released while unfocused does not stay held.
    if (Is(action, kOfxInteractActionLoseFocus)) {
        desktop::SetModifierFlags(0);
        return;
    }
    const bool down = Is(action, kOfxInteractActionKeyDown);
    if (!down && !Is(action, kOfxInteractActionKeyUp)) {
        return;
    }
    // A host that sends no key symbol holds no modifier.
    int keySym = 0;
    // The status of this read is ignored; the symbol keeps 0 when nothing is read.
    GetPluginBase().GetPropHost()->propGetInt(InArgs(), kOfxPropKeySym, 0, &keySym);
    const uint64_t bit = ModifierOfKey(keySym);
    const uint64_t flags = desktop::GetModifierFlags();
    // Key-down sets the modifier's bit and key-up clears it; keys that are no modifier have a bit
    // of 0 and change nothing.
    desktop::SetModifierFlags(down ? flags | bit : flags & ~bit);
}

glm::vec2 ReadVec2(const char* property, const char* failure) {
    double values[2] = {};
    TQ_CHECK_STATUS(GetPluginBase().GetPropHost()->propGetDoubleN(InArgs(), property, 2, values), failure);
    // The host's doubles are narrowed to float.
    return {static_cast<float>(values[0]), static_cast<float>(values[1])};
}

void InitCommonInfo(InteractBase::CommonInfo& info) {
    info.mContextType = InteractBase::ContextType::Overlay;
    info.mPixelScale = ReadVec2(kOfxInteractPropPixelScale,
                                "Failed to call tq::GetPluginBase().GetPropHost()->propGetDoubleN( tq::InArgs(), "
                                "kOfxInteractPropPixelScale, 2, pixelScale)");
    info.mRect = {};
    // An overlay record has an empty rectangle and y growing upward.
    info.mYUp = true;
}

void InitInputInfo(InteractBase::InputInfo& info) {
    InitCommonInfo(info);
    info.mPenPosition = ReadVec2(kOfxInteractPropPenPosition,
                                 "Failed to call tq::GetPluginBase().GetPropHost()->propGetDoubleN( tq::InArgs(), "
                                 "kOfxInteractPropPenPosition, 2, penPosition)");
    // Modifiers come from the desktop flags that TrackModifierKeys keeps, not from the pen action.
    const uint64_t flags = desktop::GetModifierFlags();
    info.mModifiers = 0;
    if (flags & desktop::kModifierShift) {
        info.mModifiers |= InteractBase::Shift;
    }
    if (flags & desktop::kModifierCommand) {
        info.mModifiers |= InteractBase::Command;
    }
    if (flags & desktop::kModifierOption) {
        info.mModifiers |= InteractBase::Option;
    }
}

// Actions on an instance's state. A state whose creation failed early has no manager; such an
// instance answers "not handled" and the host goes on drawing.
OfxStatus RunInstanceAction(const char* action, OfxInteractHandle interact, OfxPropertySetHandle props) {
    // Creation comes before reading state, since no state exists yet.
    if (Is(action, kOfxActionCreateInstance)) {
        return StoreNewState(props).CreateInstance(interact);
    }
    InteractEventsOFX* state = ReadState(props);
    // Destroying needs no manager, so it runs even for a state whose creation failed.
    if (Is(action, kOfxActionDestroyInstance)) {
        DestroyState(props, state);
        return kOfxStatOK;
    }
    // Key tracking runs before the manager check, so the flags keep up even for an instance
    // without a manager.
    TrackModifierKeys(action);
    if (!state || !state->mInteractsManager) {
        return kOfxStatReplyDefault;
    }
    if (Is(action, kOfxInteractActionDraw)) {
        return state->Draw(interact);
    }
    if (Is(action, kOfxInteractActionPenMotion)) {
        return state->PenMotion(interact);
    }
    if (Is(action, kOfxInteractActionPenDown)) {
        return state->PenDown(interact);
    }
    if (Is(action, kOfxInteractActionPenUp)) {
        return state->PenUp(interact);
    }
    return kOfxStatReplyDefault;
}

}  // namespace

// A null clock puts the steady clock back.
void SetInteractClockForTesting(int64_t (*clock)()) { gClock = clock ? clock : &SteadyClock; }

// Until the effect instance is known, failures go out without a handle; from then on the
// action's context carries it.
OfxStatus InteractEventsOFX::OverlayEntryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                               OfxPropertySetHandle outArgs) {
    if (!action) {
        return kOfxStatReplyDefault;
    }
    try {
        const auto interact = static_cast<OfxInteractHandle>(const_cast<void*>(handle));
        const OfxPropertySetHandle props = InteractProperties(interact);
        // Describe is answered before the effect instance is read.
        if (Is(action, kOfxActionDescribe)) {
            return kOfxStatOK;
        }
        const OfxImageEffectHandle effect = EffectInstance(props);
        return RunEntryPoint(effect, inArgs, outArgs,
                             [&] { return RunInstanceAction(action, interact, props); });
    } catch (...) {
        return ReportCurrentException();
    }
}

OfxStatus InteractEventsOFX::CreateInstance(OfxInteractHandle interactInstance) {
    const OfxInteractSuiteV1* interactHost = GetPluginBase().GetInteractHost();
    const OfxPropertySuiteV1* propHost = GetPluginBase().GetPropHost();
    OfxPropertySetHandle props = nullptr;
    TQ_CHECK_STATUS(interactHost->interactGetPropertySet(interactInstance, &props),
                    "Failed to call interactHost->interactGetPropertySet(interactInstance, &props)");
    const OfxPropertySetHandle interactProps = props;
    // The manager is kept only once the host knows all its masters: a failure leaves none.
    auto interactsManager = MakeUnique<InteractsManager>();
    // Only the global interacts are created here.
    interactsManager->CreateInteracts(InteractsManager::Mode::GlobalOnly);
    const auto& descriptions = GetPluginBase().GetParametersManagerBase().GetDescriptions();
    int slaveToParamInd = 0;
    // Master slots are filled with no gaps: indexes {3, -1, 5} put description 3's id in slot 0
    // and description 5's in slot 1.
    for (const int index : interactsManager->GetMasterDescriptionIndexes()) {
        // An editor without a show control names -1; it is no parameter.
        if (index < 0) {
            continue;
        }
        // at throws for an index beyond the descriptions, and the manager is then left unset.
        const ParameterDescription& masterDesc = descriptions.at(static_cast<size_t>(index));
        TQ_CHECK_STATUS(propHost->propSetString(interactProps, kOfxInteractPropSlaveToParam, slaveToParamInd,
                                                masterDesc.mStrId.c_str()),
                        "Failed to call propHost->propSetString(interactProps, kOfxInteractPropSlaveToParam, "
                        "slaveToParamInd, masterDesc.mStrId.c_str())");
        ++slaveToParamInd;
    }
    mInteractsManager = std::move(interactsManager);
    return kOfxStatOK;
}

OfxStatus InteractEventsOFX::Draw(OfxInteractHandle) {
    // A fresh getter per draw reads current parameter values; the manager's answer is ignored and
    // the action always reports OK.
    const UniquePtr<ParameterCurrentValueGetter> getter = GetPluginBase().MakeParameterCurrentValueGetter();
    const ui::GraphicsOFX graphics;
    InteractBase::CommonInfo info;
    InitCommonInfo(info);
    mInteractsManager->Draw(*getter, info, graphics);
    return kOfxStatOK;
}

// The common set-up and ending of the pen actions: the call gets the getter, a setter that
// refuses spatial parameters, and the pen's record; a result asking for a redraw redraws the
// overlay and updates the parameters' UI.
template <typename Call>
OfxStatus InteractEventsOFX::RunPenAction(OfxInteractHandle interact, Call&& call) {
    PluginBase& plugin = GetPluginBase();
    ParametersManagerBase& manager = plugin.GetParametersManagerBase();
    const UniquePtr<ParameterCurrentValueGetter> getter = plugin.MakeParameterCurrentValueGetter();
    ParametersInstanceDataOFX& instanceData = plugin.GetParametersInstanceDataOFX();
    SpatialValues spatial;
    // The setter is built in this spatial mode, which is the one the comment above calls refusing
    // spatial parameters.
    spatial.mMode = 1;
    const ParameterValueSetterOFX setter(manager, spatial, instanceData);
    ParameterPropertiesOFX properties(manager, instanceData);
    InteractBase::InputInfo info;
    InitInputInfo(info);
    const InteractBase::MouseResult result = call(*getter, setter, info);
    if (result.mRedraw) {
        plugin.GetInteractHost()->interactRedraw(interact);
        // Edits made by an interact are reflected in the parameters' UI in the same action as the
        // redraw.
        manager.UpdateUI(*getter, properties);
    }
    // An unhandled event answers the host's default, leaving it to the host.
    return result.mHandled ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus InteractEventsOFX::PenMotion(OfxInteractHandle interact) {
    return RunPenAction(interact, [&](const auto& getter, const auto& setter, const auto& info) {
        // While a click holds the capture, pen motion drags the captor; otherwise it is a hover.
        return mCaptured ? mInteractsManager->MouseDrag(getter, setter, info)
                         : mInteractsManager->MouseMove(getter, setter, info);
    });
}

OfxStatus InteractEventsOFX::PenDown(OfxInteractHandle interact) {
    const int64_t now = gClock();
    int clickCount = 1;
    // With downs at 1.0 s and 1.3 s, the gap of 300 ms makes the second a double click.
    if (now - mLastPenDownTime < kDoubleClickNanoseconds) {
        clickCount = 2;
        // The time is reset after a double click, so a third quick down starts a new click rather
        // than another double.
        mLastPenDownTime = 0;
    } else {
        mLastPenDownTime = now;
    }
    return RunPenAction(interact, [&](const auto& getter, const auto& setter, const auto& info) {
        const InteractBase::MouseResult result = mInteractsManager->MouseClick(getter, setter, info, clickCount);
        // The click's answer is kept for a PenUp that has no capture to finish.
        mLastHandled = result.mHandled;
        mCaptured = result.mCapture;
        return result;
    });
}

// The release is the captor's last drag step. The capture ends first, so a failing step
// leaves no drag behind for the next hover.
OfxStatus InteractEventsOFX::PenUp(OfxInteractHandle interact) {
    if (!mCaptured) {
        // Without a capture the release repeats the click's answer without asking any interact.
        return mLastHandled ? kOfxStatOK : kOfxStatReplyDefault;
    }
    mCaptured = false;
    return RunPenAction(interact, [&](const auto& getter, const auto& setter, const auto& info) {
        // The release position is sent to the captor as one last drag step.
        return mInteractsManager->MouseDrag(getter, setter, info);
    });
}

}  // namespace tq
