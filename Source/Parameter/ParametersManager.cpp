#include "Parameter/ParametersManager.h"

namespace {

// The effect's parameter description. Its model, camera, render-settings and export parameters
// and their packs are not part of this build yet, so the effect defines no parameter.
constexpr const char* kParametersJsonDescription =
    R"({"parameters": [], "packs": [], "packJSFilenames": []})";

}  // namespace

std::string ParametersManager::GetJsonDescription() const { return kParametersJsonDescription; }
