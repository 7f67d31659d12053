// nimbrel-make-splats: writes a random Gaussian-splat PLY file. A bad command line prints the
// usage and exits with 2, writing nothing.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "PlyWriter/SplatFile.h"

namespace {

// Printed both for a bad command line and after a thrown error, so it ends with its own newline.
constexpr const char* kUsage =
    "usage: nimbrel-make-splats --count N --output FILE [--degree 0-3] [--seed S] "
    "[--big-endian] [--no-normals]\n";

// The parsed command line. Seed defaults to 1, and the layout keeps the Layout defaults of degree
// 3, with normals and little-endian.
struct Options {
    uint64_t mCount = 0;
    uint64_t mSeed = 1;
    std::string mOutput;
    plywriter::Layout mLayout;
};

constexpr uint64_t kUint32Max = UINT32_MAX;

// A plain unsigned decimal (digits only: no sign, space or suffix) of at most max.
std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max) {
    // from_chars accepts no sign or leading space, so "+5" and " 5" fail. The end must reach the
    // text's end, so "12x" fails. A value past the uint64_t range reports an error, and one past
    // max is rejected, for example 4294967296 for --count.
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    bool haveCount = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that takes a value matches only when an argument follows, so "--count" as the
        // last argument falls to the final else and fails the parse. A repeated option keeps its
        // last value.
        const bool hasValue = i + 1 < argc;
        if (arg == "--count" && hasValue) {
            const auto count = ParseUnsigned(argv[++i], kUint32Max);
            if (!count) return std::nullopt;
            options.mCount = *count;
            haveCount = true;
        } else if (arg == "--degree" && hasValue) {
            // Capped at 3, so RestPerChannel never throws for this degree later.
            const auto degree = ParseUnsigned(argv[++i], 3);
            if (!degree) return std::nullopt;
            options.mLayout.mDegree = static_cast<uint32_t>(*degree);
        } else if (arg == "--seed" && hasValue) {
            const auto seed = ParseUnsigned(argv[++i], kUint32Max);
            if (!seed) return std::nullopt;
            options.mSeed = *seed;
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
    // A count is required even when it is 0, and an empty --output value is rejected here too.
    if (!haveCount || options.mOutput.empty()) return std::nullopt;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto options = ParseOptions(argc, argv);
        // Exits with 2 before anything is written. Errors thrown while writing, such as a file
        // that cannot be created, reach the catch and exit with 1.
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
