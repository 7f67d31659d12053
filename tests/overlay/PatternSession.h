#pragma once

// The pattern effect with its overlay, on a host that supports overlays: loaded, described,
// one instance made with its overlay interact. The effect is the bundle or, in process, the
// program's own plug-in; the probes' answers, shows and log are read and set by name.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ofxhost/Host.h"
#include "ofxhost/Overlay.h"

namespace overlay_test {

class PatternSession {
public:
    // attach hands the host its plug-in (LoadBundle or Attach).
    explicit PatternSession(const std::function<void(ofxhost::Host&)>& attach);
    ~PatternSession();

    void SetInt(const char* name, int value);
    std::string Text(const char* name);
    void SetText(const char* name, const std::string& text);
    // The probes' log, one event per line.
    std::vector<std::string> Log();
    void ClearLog();
    std::string Label(const char* name);

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
    std::unique_ptr<ofxhost::Overlay> mOverlay;
    ofxhost::Interact* mInteract = nullptr;
};

}  // namespace overlay_test
