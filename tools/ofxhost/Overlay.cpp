// Overlay interacts: the interact suite and the drivers of the overlay actions.

#include "ofxhost/Overlay.h"

#include <algorithm>
#include <stdexcept>

#include "Suites.h"
#include "ofxhost/Host.h"

namespace ofxhost {
namespace {

// The interact suite handed to plug-ins. Each entry first passes through OFXHOST_FAULT under its
// own name, and then answers kOfxStatErrBadHandle for a null interact handle.
const OfxInteractSuiteV1 kInteractSuite = {
    [](OfxInteractHandle interact) {
        // No buffers are swapped. A non-null handle alone yields kOfxStatOK.
        OFXHOST_FAULT("interactSwapBuffers");
        return interact ? kOfxStatOK : kOfxStatErrBadHandle;
    },
    [](OfxInteractHandle interact) {
        OFXHOST_FAULT("interactRedraw");
        if (!interact) {
            return kOfxStatErrBadHandle;
        }
        // A redraw request is only counted on the Interact behind the handle. No drawing action is
        // sent back to the plug-in.
        Interact::FromHandle(interact)->CountRedraw();
        return kOfxStatOK;
    },
    [](OfxInteractHandle interact, OfxPropertySetHandle* props) {
        OFXHOST_FAULT("interactGetPropertySet");
        if (!interact || !props) {
            return kOfxStatErrBadHandle;
        }
        *props = Interact::FromHandle(interact)->Props().Handle();
        return kOfxStatOK;
    },
};

}  // namespace

const OfxInteractSuiteV1& InteractSuite() { return kInteractSuite; }

// The effect-instance pointer is null for the descriptor interact, which has no effect. Instance
// data starts null for the plug-in to fill, and the slave-to-param list starts empty.
Interact::Interact(Host& host, Effect* instance, const std::string& label) : mInstance(instance), mProps(host, label) {
    mProps.DeclarePointer(kOfxPropEffectInstance, instance ? instance->Handle() : nullptr);
    mProps.DeclarePointer(kOfxPropInstanceData, nullptr);
    mProps.DeclareString(kOfxInteractPropSlaveToParam, {});
}

// The overlay entry point is read from the described effect's descriptor properties. Throwing when
// it is absent lets every later call use mEntryPoint without a check.
Overlay::Overlay(Host& host)
    : mHost(host),
      mEntryPoint(reinterpret_cast<OfxPluginEntryPoint*>(
          host.Descriptor().Props().Pointer(kOfxImageEffectPluginPropOverlayInteractV1))) {
    if (!mEntryPoint) {
        throw std::runtime_error("The described effect has no overlay interact");
    }
}

// Every instance still owned receives a destroy action, in creation order, and the statuses are
// ignored. The descriptor interact receives no action here.
Overlay::~Overlay() {
    for (const auto& instance : mInstances) {
        mEntryPoint(kOfxActionDestroyInstance, instance->Handle(), nullptr, nullptr);
    }
}

// Out-arguments are always null. A null inArgs is passed to the plug-in as a null property-set
// handle.
OfxStatus Overlay::CallAction(const char* action, Interact& interact, PropertySet* inArgs) {
    return mEntryPoint(action, interact.Handle(), inArgs ? inArgs->Handle() : nullptr, nullptr);
}

// Each call replaces any previous descriptor interact, so the describe action always sees a fresh
// property set with a null effect instance.
OfxStatus Overlay::Describe() {
    mDescriptor = std::make_unique<Interact>(mHost, nullptr, "overlay descriptor");
    return CallAction(kOfxActionDescribe, *mDescriptor);
}

// The label uses the count before insertion, so the first instance is "overlay 0". After
// destroying one of two instances, the next one is labelled "overlay 1" again.
OfxStatus Overlay::CreateInstance(Effect& instance, Interact** created) {
    const std::string label = "overlay " + std::to_string(mInstances.size());
    // The interact stays owned even if the create action fails. *created is set before the action
    // runs, so the caller gets the pointer in either case.
    Interact& interact = *mInstances.emplace_back(std::make_unique<Interact>(mHost, &instance, label));
    if (created) {
        *created = &interact;
    }
    return CallAction(kOfxActionCreateInstance, interact);
}

// The destroy action runs before the interact is released, so the plug-in still sees valid
// handles. Any reference to the interact dangles afterwards. An interact this overlay does not own
// still gets the action, but nothing is erased.
OfxStatus Overlay::DestroyInstance(Interact& interact) {
    const OfxStatus status = CallAction(kOfxActionDestroyInstance, interact);
    std::erase_if(mInstances, [&](const auto& owned) { return owned.get() == &interact; });
    return status;
}

// The effect instance is copied from the interact's own properties, so a descriptor interact
// passes null. The render scale is fixed at 1 on both axes.
void Overlay::DeclareCommonArgs(PropertySet& inArgs, Interact& interact, double time) {
    inArgs.DeclarePointer(kOfxPropEffectInstance, interact.Props().Pointer(kOfxPropEffectInstance));
    inArgs.DeclareDouble(kOfxPropTime, {time});
    inArgs.DeclareDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0});
}

// Draw and both focus actions share these arguments: the common set plus the viewer's pixel scale
// and its RGB background colour.
OfxStatus Overlay::Viewer(const char* action, Interact& interact, const ViewerState& viewer) {
    PropertySet inArgs(mHost, std::string(action) + " in-arguments");
    DeclareCommonArgs(inArgs, interact, viewer.mTime);
    inArgs.DeclareDouble(kOfxInteractPropPixelScale, {viewer.mPixelScale.x, viewer.mPixelScale.y});
    inArgs.DeclareDouble(kOfxInteractPropBackgroundColour,
                         {viewer.mBackground.r, viewer.mBackground.g, viewer.mBackground.b});
    return CallAction(action, interact, &inArgs);
}

// Pen actions add the pen's canonical position and a pressure fixed at 1.0 to the viewer
// arguments.
OfxStatus Overlay::Pen(const char* action, Interact& interact, OfxPointD pen, const ViewerState& viewer) {
    PropertySet inArgs(mHost, std::string(action) + " in-arguments");
    DeclareCommonArgs(inArgs, interact, viewer.mTime);
    inArgs.DeclareDouble(kOfxInteractPropPixelScale, {viewer.mPixelScale.x, viewer.mPixelScale.y});
    inArgs.DeclareDouble(kOfxInteractPropBackgroundColour,
                         {viewer.mBackground.r, viewer.mBackground.g, viewer.mBackground.b});
    inArgs.DeclareDouble(kOfxInteractPropPenPosition, {pen.x, pen.y});
    // This host has no viewport: the pen's position there reads (0, 0).
    inArgs.DeclareInt(kOfxInteractPropPenViewportPosition, {0, 0});
    inArgs.DeclareDouble(kOfxInteractPropPenPressure, {1.0});
    return CallAction(action, interact, &inArgs);
}

// Key actions carry no viewer state, and their time is always 0.0.
OfxStatus Overlay::Key(const char* action, Interact& interact, int keySym, const std::string& keyString) {
    PropertySet inArgs(mHost, std::string(action) + " in-arguments");
    DeclareCommonArgs(inArgs, interact, 0.0);
    inArgs.DeclareInt(kOfxPropKeySym, {keySym});
    inArgs.DeclareString(kOfxPropKeyString, {keyString});
    return CallAction(action, interact, &inArgs);
}

OfxStatus Overlay::Draw(Interact& interact, const ViewerState& viewer) {
    return Viewer(kOfxInteractActionDraw, interact, viewer);
}

OfxStatus Overlay::PenMotion(Interact& interact, OfxPointD pen, const ViewerState& viewer) {
    return Pen(kOfxInteractActionPenMotion, interact, pen, viewer);
}

OfxStatus Overlay::PenDown(Interact& interact, OfxPointD pen, const ViewerState& viewer) {
    return Pen(kOfxInteractActionPenDown, interact, pen, viewer);
}

OfxStatus Overlay::PenUp(Interact& interact, OfxPointD pen, const ViewerState& viewer) {
    return Pen(kOfxInteractActionPenUp, interact, pen, viewer);
}

OfxStatus Overlay::KeyDown(Interact& interact, int keySym, const std::string& keyString) {
    return Key(kOfxInteractActionKeyDown, interact, keySym, keyString);
}

OfxStatus Overlay::KeyUp(Interact& interact, int keySym, const std::string& keyString) {
    return Key(kOfxInteractActionKeyUp, interact, keySym, keyString);
}

OfxStatus Overlay::KeyRepeat(Interact& interact, int keySym, const std::string& keyString) {
    return Key(kOfxInteractActionKeyRepeat, interact, keySym, keyString);
}

OfxStatus Overlay::GainFocus(Interact& interact, const ViewerState& viewer) {
    return Viewer(kOfxInteractActionGainFocus, interact, viewer);
}

OfxStatus Overlay::LoseFocus(Interact& interact, const ViewerState& viewer) {
    return Viewer(kOfxInteractActionLoseFocus, interact, viewer);
}

// Each key is pressed in the order given when the guard is built, and the KeyDown statuses are
// discarded.
Overlay::HeldKeys::HeldKeys(Overlay& overlay, Interact& interact, std::vector<int> keySyms)
    : mOverlay(overlay), mInteract(interact), mKeySyms(std::move(keySyms)) {
    for (const int key : mKeySyms) {
        mOverlay.KeyDown(mInteract, key);
    }
}

// Keys are released in reverse order, so {A, B} is sent as down A, down B, then up B, up A.
Overlay::HeldKeys::~HeldKeys() {
    std::for_each(mKeySyms.rbegin(), mKeySyms.rend(), [&](int key) { mOverlay.KeyUp(mInteract, key); });
}

}  // namespace ofxhost
