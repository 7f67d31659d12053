#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ofxhost/PropertySet.h"
#include "openfx/OpenFX.h"

namespace ofxhost {

class Effect;
class Host;

// One overlay interact: a descriptor's or an effect instance's. Its property set holds the
// effect instance, the plug-in's instance data and the parameters it is slaved to.
class Interact {
public:
    Interact(Host& host, Effect* instance, const std::string& label);
    OfxInteractHandle Handle() { return reinterpret_cast<OfxInteractHandle>(this); }
    static Interact* FromHandle(OfxInteractHandle handle) { return reinterpret_cast<Interact*>(handle); }

    PropertySet& Props() { return mProps; }
    Effect* Instance() const { return mInstance; }
    // The names set in "OfxInteractPropSlaveToParam", in index order.
    std::vector<std::string> SlaveParams() const { return mProps.Strings(kOfxInteractPropSlaveToParam); }
    // Calls of interactRedraw for this interact.
    int Redraws() const { return mRedraws; }
    void CountRedraw() { ++mRedraws; }

private:
    Effect* mInstance;
    PropertySet mProps;
    int mRedraws = 0;
};

// What the host's viewer reports with a draw or pen action.
struct ViewerState {
    OfxPointD mPixelScale{1.0, 1.0};
    OfxRGBColourD mBackground{0.0, 0.0, 0.0};
    double mTime = 0.0;
};

// Drives the effect's overlay interact: the entry point the plug-in gave at describe, called
// with the standard's in-arguments of each action. The host draws nothing itself: a test
// makes its own OpenGL context current before Draw. Instances still alive are destroyed with
// the overlay, which must go before the host.
class Overlay {
public:
    // Throws std::runtime_error when the described effect has no overlay entry point.
    explicit Overlay(Host& host);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    OfxStatus Describe();
    OfxStatus CreateInstance(Effect& instance, Interact** created = nullptr);
    OfxStatus DestroyInstance(Interact& interact);
    OfxStatus Draw(Interact& interact, const ViewerState& viewer = {});
    OfxStatus PenMotion(Interact& interact, OfxPointD pen, const ViewerState& viewer = {});
    OfxStatus PenDown(Interact& interact, OfxPointD pen, const ViewerState& viewer = {});
    OfxStatus PenUp(Interact& interact, OfxPointD pen, const ViewerState& viewer = {});
    OfxStatus KeyDown(Interact& interact, int keySym, const std::string& keyString = "");
    OfxStatus KeyUp(Interact& interact, int keySym, const std::string& keyString = "");
    OfxStatus KeyRepeat(Interact& interact, int keySym, const std::string& keyString = "");
    OfxStatus GainFocus(Interact& interact, const ViewerState& viewer = {});
    OfxStatus LoseFocus(Interact& interact, const ViewerState& viewer = {});
    // Any action by name, with the given in-arguments.
    OfxStatus CallAction(const char* action, Interact& interact, PropertySet* inArgs = nullptr);

    // Holds modifier keys for its lifetime: key-down for each at construction, key-up for each
    // in reverse order at destruction.
    class HeldKeys {
    public:
        HeldKeys(Overlay& overlay, Interact& interact, std::vector<int> keySyms);
        ~HeldKeys();
        HeldKeys(const HeldKeys&) = delete;
        HeldKeys& operator=(const HeldKeys&) = delete;

    private:
        Overlay& mOverlay;
        Interact& mInteract;
        std::vector<int> mKeySyms;
    };

private:
    OfxStatus Pen(const char* action, Interact& interact, OfxPointD pen, const ViewerState& viewer);
    OfxStatus Key(const char* action, Interact& interact, int keySym, const std::string& keyString);
    OfxStatus Viewer(const char* action, Interact& interact, const ViewerState& viewer);
    void DeclareCommonArgs(PropertySet& inArgs, Interact& interact, double time);

    Host& mHost;
    OfxPluginEntryPoint* mEntryPoint;
    std::unique_ptr<Interact> mDescriptor;
    std::vector<std::unique_ptr<Interact>> mInstances;
};

}  // namespace ofxhost
