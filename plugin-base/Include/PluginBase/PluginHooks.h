#pragma once

// Functions the effect provides and the framework calls by name.

#include <string>

#include "PluginBase/MakeUnique.h"

namespace tq {

class CustomBase;
class PluginBase;
class TextFileLoader;

// The process-wide plug-in object; called once, by the static initialiser at bundle load.
UniquePtr<PluginBase> CreatePlugin();

const char* GetPluginName();
const char* GetPluginID();
const char* GetPluginCategory();
const char* GetPluginMatchName();
int GetMajorVersion();
int GetMinorVersion();
int GetBugVersion();
bool IsBetaVersion();

// A new default value of a custom parameter type the effect knows; nothing in the program
// calls it.
UniquePtr<CustomBase> CreateCustomByType(const std::string& typeName);

// Registers the embedded text files with the loader being constructed.
void RegisterTextFiles(TextFileLoader& loader);

namespace render {
class Render;
// Registers the effect's embedded shader libraries with the render object being constructed.
void RegisterShaders(Render& render);
}  // namespace render

}  // namespace tq
