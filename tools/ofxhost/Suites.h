#pragma once

#include <string_view>

namespace ofxhost {

// The suite this host offers under a name and version, or null.
const void* OfferedSuite(std::string_view name, int version);

}  // namespace ofxhost
