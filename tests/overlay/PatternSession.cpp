/*
 * Builds the overlay test's host, effect instance and overlay interact in a fixed order, and gives
 * tests access to the effect's parameters by name. The constructor declares overlay support and
 * hands the host to the caller's attach. It then loads, describes, describes in the general
 * context and makes an instance, and only after that describes the overlay and makes its interact
 * on that instance. Any failing step throws. Every accessor goes through mInstance, so the
 * accessors work only on a fully constructed session.
 */
#include "PatternSession.h"

#include <sstream>
#include <stdexcept>

#include "ProbeInteract.h"

namespace overlay_test {

PatternSession::PatternSession(const std::function<void(ofxhost::Host&)>& attach) {
    // Declared before attach and Load, so the property is already on the host when the plug-in is
    // handed over and loaded.
    mHost.HostProps().DeclareInt(kOfxImageEffectPropSupportsOverlays, {1});
    attach(mHost);
    // The || chain stops at the first step that does not return kOfxStatOK, so no later step runs
    // after a failure.
    if (mHost.Load() != kOfxStatOK || mHost.Describe() != kOfxStatOK ||
        mHost.DescribeInContext(kOfxImageEffectContextGeneral) != kOfxStatOK ||
        mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance) != kOfxStatOK) {
        throw std::runtime_error("The pattern effect did not load, describe or make an instance");
    }
    mOverlay = std::make_unique<ofxhost::Overlay>(mHost);
    // The overlay comes second because its interact is created on *mInstance, which exists only
    // once the effect instance is made.
    if (mOverlay->Describe() != kOfxStatOK || mOverlay->CreateInstance(*mInstance, &mInteract) != kOfxStatOK) {
        throw std::runtime_error("The pattern effect's overlay did not describe or make an instance");
    }
}

// The overlay's instances go before the effect's and the plug-in's.
PatternSession::~PatternSession() { mOverlay.reset(); }

void PatternSession::SetInt(const char* name, int value) { mInstance->GetParam(name).SetValue({.mInts = {value}}); }

std::string PatternSession::Text(const char* name) { return mInstance->GetParam(name).Value().mText; }

void PatternSession::SetText(const char* name, const std::string& text) {
    mInstance->GetParam(name).SetValue({.mText = text});
}

std::vector<std::string> PatternSession::Log() {
    std::vector<std::string> lines;
    // std::getline splits at each newline. An empty log gives no lines, and a trailing newline
    // adds no empty last line.
    std::istringstream text(Text(pattern::kProbeLog));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

void PatternSession::ClearLog() { SetText(pattern::kProbeLog, ""); }

std::string PatternSession::Label(const char* name) {
    const auto labels = mInstance->GetParam(name).Props().Strings(kOfxPropLabel);
    // An empty label list gives "" rather than calling front() on an empty vector.
    return labels.empty() ? "" : labels.front();
}

}  // namespace overlay_test
