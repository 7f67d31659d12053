#pragma once

// A program set (the framework's, the effect's, the tests') is one constexpr list of libraries:
// each names its key and up to three entries (vertex, fragment, kernel) with their C++ programs.
// From the list come, at compile time, every library's blob and, at registration, the
// (library key, entry) → program registry, so names cannot drift apart.
//
//   inline constexpr mtl::ProgramLibrary kMyPrograms[] = {
//       {"CopyU8RGBA", {}, {}, {"CSCopyRGBA", mtl::Kernel(&CopyRGBA<U8>)}},
//   };
//   mtl::ForEachProgramLibrary<kMyPrograms>([](const mtl::ProgramLibrary&, std::span<const unsigned char>) {...});

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "mtl/FunctionRegistry.h"
#include "mtl/LibraryBlob.h"

namespace mtl {

struct ProgramEntry {
    std::string_view name;  // empty: the library has no such stage
    FunctionDefinition function{};
};

struct ProgramLibrary {
    std::string_view key;
    ProgramEntry vertex;
    ProgramEntry fragment;
    ProgramEntry kernel;

    constexpr std::array<LibraryBlobEntry, 3> BlobEntries() const {
        return {LibraryBlobEntry{FunctionType::Vertex, vertex.name}, LibraryBlobEntry{FunctionType::Fragment, fragment.name},
                LibraryBlobEntry{FunctionType::Kernel, kernel.name}};
    }
};

// The blob of library I of a list, a constant of the program.
template <const auto& List, size_t I>
inline constexpr auto kProgramLibraryBlob =
    BuildLibraryBlob<LibraryBlobLength(List[I].key, List[I].BlobEntries())>(List[I].key, List[I].BlobEntries());

// The libraries of several lists as one list, in order: a program set assembled from parts.
template <size_t... N>
constexpr std::array<ProgramLibrary, (N + ...)> JoinProgramLists(const std::array<ProgramLibrary, N>&... lists) {
    std::array<ProgramLibrary, (N + ...)> joined{};
    size_t next = 0;
    ((std::copy(lists.begin(), lists.end(), joined.begin() + next), next += N), ...);
    return joined;
}

// Registers the programs of one library.
void RegisterProgramLibrary(const ProgramLibrary& library);

// Calls visit(library, blob) for each library of the list, in list order.
template <const auto& List, typename Visit>
void ForEachProgramLibrary(Visit&& visit) {
    constexpr size_t count = std::size(List);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (visit(List[I], std::span<const unsigned char>(kProgramLibraryBlob<List, I>)), ...);
    }(std::make_index_sequence<count>());
}

}  // namespace mtl
