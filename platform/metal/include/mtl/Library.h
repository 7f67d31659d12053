#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mtl/FunctionRegistry.h"
#include "mtl/Object.h"
#include "mtl/Types.h"

namespace mtl {

class Device;
class Library;

// Shading-language versions as the real interface numbers them: major << 16 | minor.
enum class LanguageVersion : UInteger { Version2_1 = (2 << 16) + 1 };

// Options of a compile from source (Device::newLibraryWithSource).
struct CompileOptions {
    LanguageVersion languageVersion = LanguageVersion::Version2_1;
};

// One entry of a library, bound to its registered C++ program. Keeps its library alive.
class Function final : public Object {
public:
    Function(Library& library, std::string name, const FunctionDefinition& definition);
    ~Function() override;

    const std::string& name() const noexcept { return mName; }
    FunctionType functionType() const noexcept { return mDefinition.type; }
    Device& device() const noexcept;
    const FunctionDefinition& definition() const noexcept { return mDefinition; }

private:
    Ref<Library> mLibrary;
    std::string mName;
    FunctionDefinition mDefinition;
};

// A program library read from its blob (Device::newLibraryWithData). Holds its own copy of the
// bytes.
class Library final : public Object {
public:
    Library(Device& device, std::vector<std::byte> bytes, std::string key, std::vector<std::string> functionNames);
    ~Library() override;

    Device& device() const noexcept { return *mDevice; }
    const std::string& key() const noexcept { return mKey; }
    const std::vector<std::string>& functionNames() const noexcept { return mFunctionNames; }

    // Nil for an empty or unknown name, as the real interface answers.
    Ref<Function> newFunctionWithName(std::string_view name);

private:
    Ref<Device> mDevice;
    std::vector<std::byte> mBytes;
    std::string mKey;
    std::vector<std::string> mFunctionNames;
};

}  // namespace mtl
