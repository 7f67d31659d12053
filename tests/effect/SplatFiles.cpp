// Test folders and splat files; apart from the attached effect, so that tests of the bundle
// link them without the effect.

#include <gtest/gtest.h>

#include "EffectTestSupport.h"
#include "PlyWriter/SplatFile.h"

namespace effecttest {

std::filesystem::path TestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const auto folder = std::filesystem::path(NIMBREL_BINARY_DIR) / "effect-fixtures" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void WriteSplats(const std::filesystem::path& path, uint64_t count, uint32_t degree, uint64_t seed) {
    plywriter::WriteRandomSplatFile(path, count, seed, plywriter::Layout{degree, true, false});
}

}  // namespace effecttest
