#pragma once

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Parameters/Interact/InteractsManager.h"
#include "openfx/OpenFX.h"

#include <cstdint>

namespace tq {

// The OpenFX overlay interact of an effect: its entry point, and the state of one overlay
// instance kept under the interact's "OfxPropInstanceData". Draw and pen actions are handed to
// the instance's editors; every change they write is followed by a redraw and UpdateUI.
class InteractEventsOFX {
public:
    // The host's entry for every overlay action. Nothing leaves it: failures are shown to the
    // user and answered with their status.
    static OfxStatus OverlayEntryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                       OfxPropertySetHandle outArgs);

    OfxStatus CreateInstance(OfxInteractHandle interact);
    OfxStatus Draw(OfxInteractHandle interact);
    OfxStatus PenMotion(OfxInteractHandle interact);
    OfxStatus PenDown(OfxInteractHandle interact);
    OfxStatus PenUp(OfxInteractHandle interact);

    UniquePtr<InteractsManager> mInteractsManager;
    // mHandled of the last pen-down.
    bool mLastHandled = false;
    // The last pen-down was captured: drags go to the captor until pen-up.
    bool mCaptured = false;
    // Steady-clock nanoseconds of the last pen-down that counted as a single click; 0 for none.
    int64_t mLastPenDownTime = 0;

private:
    template <typename Call>
    OfxStatus RunPenAction(OfxInteractHandle interact, Call&& call);
};

// The clock of double clicks, in nanoseconds; null restores the steady clock. For tests only.
void SetInteractClockForTesting(int64_t (*clock)());

}  // namespace tq
