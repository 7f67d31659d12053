/*
 * Maps a library key and an entry name to a function definition in one process-wide registry. A
 * reader-writer lock guards the registry, so lookups can run in parallel while registration takes
 * the lock exclusively.
 */
#include "mtl/FunctionRegistry.h"
#include "mtl/ProgramList.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace mtl {
namespace {

struct Registry {
    std::shared_mutex mutex;
    // Ordered by (library, entry) so that a library's presence is one lower_bound away.
    std::map<std::pair<std::string, std::string>, FunctionDefinition, std::less<>> functions;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterFunction(std::string_view library, std::string_view entry, const FunctionDefinition& definition) {
    Registry& registry = GetRegistry();
    std::unique_lock lock(registry.mutex);
    // try_emplace keeps the first definition for a pair, so registering the same library and entry
    // again changes nothing.
    registry.functions.try_emplace({std::string(library), std::string(entry)}, definition);
}

const FunctionDefinition* FindFunction(std::string_view library, std::string_view entry) {
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.mutex);
    const auto found = registry.functions.find(std::pair{std::string(library), std::string(entry)});
    // The pointer refers into a map node, which later insertions do not move.
    return found == registry.functions.end() ? nullptr : &found->second;
}

bool IsLibraryRegistered(std::string_view library) {
    Registry& registry = GetRegistry();
    std::shared_lock lock(registry.mutex);
    // lower_bound with an empty entry name lands on the library's first pair if it has any, so one
    // comparison of the library part gives the answer.
    const auto found = registry.functions.lower_bound(std::pair{std::string(library), std::string()});
    return found != registry.functions.end() && found->first.first == library;
}

void RegisterProgramLibrary(const ProgramLibrary& library) {
    // Registers each of the vertex, fragment and kernel slots that has a non-empty name, under the
    // library's key.
    for (const ProgramEntry* entry : {&library.vertex, &library.fragment, &library.kernel}) {
        if (!entry->name.empty()) {
            RegisterFunction(library.key, entry->name, entry->function);
        }
    }
}

}  // namespace mtl
