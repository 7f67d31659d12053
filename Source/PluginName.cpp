#include "PluginBase/PluginHooks.h"

namespace tq {

const char* GetPluginName() { return "Nimbrel"; }

// Names the maker and the effect; stays the same across versions.
const char* GetPluginID() { return "com.tolvary.Nimbrel"; }

const char* GetPluginCategory() { return "Tolvary"; }

const char* GetPluginMatchName() { return "Tolvary Nimbrel"; }

}  // namespace tq
