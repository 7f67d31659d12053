#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Test-time splat files: each test writes its fixtures into its own folder of the build tree.
namespace splattest {

// A fresh folder for the running test.
inline std::filesystem::path TestFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const auto folder = std::filesystem::path(NIMBREL_BINARY_DIR) / "splat-fixtures" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// "property <type> <name>" lines of the standard layout: x y z nx ny nz f_dc_0..2 f_rest_*
// opacity scale_0..2 rot_0..3, all float.
inline std::vector<std::string> StandardProperties(uint32_t degree, bool normals = true) {
    std::vector<std::string> lines;
    const auto add = [&](const std::string& name) { lines.push_back("property float " + name); };
    for (const char* name : {"x", "y", "z"}) add(name);
    if (normals) {
        for (const char* name : {"nx", "ny", "nz"}) add(name);
    }
    for (int i = 0; i < 3; ++i) add("f_dc_" + std::to_string(i));
    const uint32_t rest = 3 * ((degree + 1) * (degree + 1) - 1);
    for (uint32_t i = 0; i < rest; ++i) add("f_rest_" + std::to_string(i));
    add("opacity");
    for (int i = 0; i < 3; ++i) add("scale_" + std::to_string(i));
    for (int i = 0; i < 4; ++i) add("rot_" + std::to_string(i));
    return lines;
}

inline std::string MakeHeader(const std::vector<std::string>& properties, uint64_t count = 0,
                              const std::string& format = "binary_little_endian",
                              const std::string& lineEnd = "\n") {
    std::string text = "ply" + lineEnd + "format " + format + " 1.0" + lineEnd;
    text += "element vertex " + std::to_string(count) + lineEnd;
    for (const auto& line : properties) text += line + lineEnd;
    return text + "end_header" + lineEnd;
}

// Replaces the line naming the property (its last word) by another line.
inline std::vector<std::string> Replaced(std::vector<std::string> lines, const std::string& name,
                                         const std::string& replacement) {
    for (auto& line : lines) {
        if (line.size() > name.size() && line.ends_with(" " + name)) line = replacement;
    }
    return lines;
}

inline std::vector<std::string> Without(std::vector<std::string> lines, const std::string& name) {
    std::erase_if(lines, [&](const std::string& line) { return line.ends_with(" " + name); });
    return lines;
}

}  // namespace splattest
