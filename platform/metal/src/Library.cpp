/*
 * Builds libraries from serialized blobs and hands out their functions. newLibraryWithData parses
 * the blob, then checks every entry against the function registry. On any failure it returns null
 * and, if asked, an error in the library error domain. Compiling from source always fails. A
 * library keeps its device, a copy of the blob bytes and its entry names, and each function keeps
 * its library alive.
 */
#include "mtl/Library.h"

#include <algorithm>

#include <fmt/format.h>

#include "mtl/Device.h"
#include "mtl/Error.h"
#include "mtl/LibraryBlob.h"

namespace mtl {
namespace {

constexpr const char* kLibraryErrorDomain = "MTLLibraryErrorDomain";
constexpr Integer kLibraryErrorCompileFailure = 3;
constexpr Integer kLibraryErrorFileNotFound = 6;

// The code defaults to file-not-found; only the source-compilation refusal passes the
// compile-failure code.
Ref<Error> LibraryError(const std::string& description, Integer code = kLibraryErrorFileNotFound) {
    return MakeRef<Error>(kLibraryErrorDomain, code, description);
}

// Every entry of the blob must be a registered program of its stated type.
std::string CheckEntries(const ParsedLibrary& parsed) {
    // A key with no registered programs is reported before any entry is looked up.
    if (!IsLibraryRegistered(parsed.key)) {
        return fmt::format("Invalid library file: no programs are registered for the library \"{}\"", parsed.key);
    }
    for (const auto& [type, name] : parsed.entries) {
        const FunctionDefinition* definition = FindFunction(parsed.key, name);
        // A name registered under the key but with a different function type counts as missing.
        if (definition == nullptr || definition->type != type) {
            return fmt::format("Invalid library file: the library \"{}\" has no program \"{}\" of its type", parsed.key,
                               name);
        }
    }
    return {};
}

}  // namespace

Ref<Library> Device::newLibraryWithData(const void* data, UInteger length, Ref<Error>* error) {
    const auto* bytes = static_cast<const std::byte*>(data);
    ParsedLibrary parsed;
    std::string failure;
    // The registry checks run only after the blob parses, so failure holds the first problem
    // found.
    if (ParseLibraryBlob(bytes, length, parsed, failure)) {
        failure = CheckEntries(parsed);
    }
    if (!failure.empty()) {
        if (error != nullptr) {
            *error = LibraryError(failure);
        }
        return nullptr;
    }
    // The entry types were needed only for the checks; the library keeps just the names, moved out
    // of the parsed entries.
    std::vector<std::string> names;
    for (auto& entry : parsed.entries) {
        names.push_back(std::move(entry.second));
    }
    return MakeRef<Library>(*this, std::vector<std::byte>(bytes, bytes + length), std::move(parsed.key),
                            std::move(names));
}

Ref<Library> Device::newLibraryWithSource(std::string_view, const CompileOptions&, Ref<Error>* error) {
    if (error != nullptr) {
        *error = LibraryError("The software GPU device cannot compile Metal shading language source",
                              kLibraryErrorCompileFailure);
    }
    return nullptr;
}

Library::Library(Device& device, std::vector<std::byte> bytes, std::string key, std::vector<std::string> functionNames)
    : Object(ObjectKind::Library),
      mDevice(Ref<Device>::retain(&device)),
      mBytes(std::move(bytes)),
      mKey(std::move(key)),
      mFunctionNames(std::move(functionNames)) {}

Library::~Library() = default;

Ref<Function> Library::newFunctionWithName(std::string_view name) {
    // A name must be an entry of this library's blob and also be registered under its key; an
    // empty name is refused at once.
    if (name.empty() || std::find(mFunctionNames.begin(), mFunctionNames.end(), name) == mFunctionNames.end()) {
        return nullptr;
    }
    const FunctionDefinition* definition = FindFunction(mKey, name);
    return definition == nullptr ? nullptr : MakeRef<Function>(*this, std::string(name), *definition);
}

Function::Function(Library& library, std::string name, const FunctionDefinition& definition)
    : Object(ObjectKind::Function),
      mLibrary(Ref<Library>::retain(&library)),
      mName(std::move(name)),
      mDefinition(definition) {}

Function::~Function() = default;

Device& Function::device() const noexcept { return mLibrary->device(); }

}  // namespace mtl
