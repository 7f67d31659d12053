#pragma once

// A small parameter set with packs and scripts for the packer's tests and benchmark helpers:
// the manager is loaded through Init as DaVinci Resolve at 1920 x 1080, the host holds every
// defined parameter's declared default, and scripts are registered in the plug-in's text files.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "SpyManager.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/PluginState.h"

namespace params_test {

// Description indices of the parameter set.
enum Source : int {
    kCheckbox = 0,    // true
    kIntSlider = 1,   // 7
    kPopup = 2,       // option 2
    kXSlider = 3,     // XCoordinate, host value 0.5
    kPoint3 = 4,      // (1, 2, 3)
    kRamp = 5,        // linear from (0, 0) to (1, 1)
    kGradient = 6,    // linear from black to white
    kSkipped = 7,     // not defined in the host
    kColor = 8,       // (0.25, 0.5, 1)
    kNoSource = -1,
};

// The parameters above with the given "packs" and "packJSFilenames".
std::string PackerDescription(const nlohmann::json& packs, const nlohmann::json& scripts = nlohmann::json::array());

// Registers a script text under the path; the text is kept for the process.
void RegisterScript(const std::string& path, std::string text);

struct Packing {
    explicit Packing(const std::string& description);

    // The packed-parameters part of one frame as bytes.
    std::string Pack() const;
    std::string Pack(const tq::ParameterPacker& packer) const;

    std::unique_ptr<TestManager> manager;
    FakeHost host;
    FakeGetter getter;
};

// The part's bytes as a state: the part written into a fresh state, and that state.
tq::PluginState StateWithPart(const std::string& part);

}  // namespace params_test
