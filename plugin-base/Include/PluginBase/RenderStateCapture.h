#pragma once

// The debug dump of one render ("DrawInfo", "ImageInfo" and "State" as JSON) and the state it
// describes. PluginBaseCommon writes the dump on request and can draw it again without a host.

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "PluginBase/PluginState.h"

namespace tq {

class ParameterPacker;

// "StateDump.tqs" in the directory chosen when the framework was configured.
std::filesystem::path GetRenderStateDumpPath();

// The state that a dump's "State" describes, parts 1 to 5 written in order; the inverse of
// PluginStateUnpacker::DumpJson. A missing key fails with the JSON library's error naming it.
PluginState MakePluginStateFromJson(const nlohmann::json& json, const ParameterPacker& packer);

}  // namespace tq
