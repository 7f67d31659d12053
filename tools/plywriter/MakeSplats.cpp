// nimbrel-make-splats: writes a random Gaussian-splat PLY file.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "PlyWriter/SplatFile.h"

namespace {

constexpr const char* kUsage =
    "usage: nimbrel-make-splats --count N --output FILE [--degree 0-3] [--seed S] "
    "[--big-endian] [--no-normals]\n";

struct Options {
    uint64_t mCount = 0;
    uint64_t mSeed = 1;
    std::string mOutput;
    plywriter::Layout mLayout;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    bool haveCount = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--count" && hasValue) {
            options.mCount = std::stoull(argv[++i]);
            haveCount = true;
        } else if (arg == "--degree" && hasValue) {
            options.mLayout.mDegree = static_cast<uint32_t>(std::stoul(argv[++i]));
            if (options.mLayout.mDegree > 3) return std::nullopt;
        } else if (arg == "--seed" && hasValue) {
            options.mSeed = std::stoull(argv[++i]);
        } else if (arg == "--output" && hasValue) {
            options.mOutput = argv[++i];
        } else if (arg == "--big-endian") {
            options.mLayout.mBigEndian = true;
        } else if (arg == "--no-normals") {
            options.mLayout.mNormals = false;
        } else {
            return std::nullopt;
        }
    }
    if (!haveCount || options.mOutput.empty()) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto options = ParseOptions(argc, argv);
        if (!options) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        plywriter::WriteRandomSplatFile(options->mOutput, options->mCount, options->mSeed,
                                        options->mLayout);
        std::printf("Wrote %llu splats of degree %u to %s\n",
                    static_cast<unsigned long long>(options->mCount), options->mLayout.mDegree,
                    options->mOutput.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nimbrel-make-splats: %s\n%s", error.what(), kUsage);
        return 1;
    }
}
