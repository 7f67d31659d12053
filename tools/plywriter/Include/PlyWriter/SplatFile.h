#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// Writes splat files in the standard Gaussian-splat PLY layout: x y z [nx ny nz] f_dc_0..2
// f_rest_* opacity scale_0..2 rot_0..3, every property a float. Failures throw
// std::runtime_error.
namespace plywriter {

struct Splat {
    glm::vec3 mPosition{0.0f};
    glm::vec3 mNormal{0.0f};
    glm::vec3 mDC{0.0f};                         // f_dc_0..2
    std::array<glm::vec3, 15> mRest{};           // coefficient k of bands 1-3: (red, green, blue)
    float mOpacity = 0.0f;                       // before the sigmoid
    glm::vec3 mScale{0.0f};                      // logarithms
    glm::vec4 mRotation{1.0f, 0.0f, 0.0f, 0.0f};  // rot_0..3, scalar first
};

struct Layout {
    uint32_t mDegree = 3;  // SH degree 0..3
    bool mNormals = true;
    bool mBigEndian = false;
};

// Rest coefficients per channel for the degree: 0, 3, 8 or 15.
uint32_t RestPerChannel(uint32_t degree);
uint32_t PropertyCount(const Layout& layout);
std::string MakeHeader(uint64_t count, const Layout& layout);

// Streams splats into a file: the header first, then one record per Write.
class SplatFileWriter {
public:
    SplatFileWriter(const std::filesystem::path& path, uint64_t count, const Layout& layout);
    ~SplatFileWriter();

    void Write(const Splat& splat);
    // Flushes and checks that exactly the declared number of splats was written.
    void Close();

private:
    void Flush();

    std::ofstream mStream;
    Layout mLayout;
    uint64_t mDeclared;
    uint64_t mWritten = 0;
    std::vector<uint8_t> mBuffer;
};

void WriteSplatFile(const std::filesystem::path& path, std::span<const Splat> splats,
                    const Layout& layout);

// The raw bytes of a record as WriteSplatFile would write them (for hand-made bodies).
std::vector<uint8_t> EncodeRecord(const Splat& splat, const Layout& layout);

// Writes header text and body bytes as given, for malformed files.
void WriteRawFile(const std::filesystem::path& path, std::string_view header,
                  std::span<const uint8_t> body = {});

// A deterministic stream of plausible random splats.
class RandomSplats {
public:
    explicit RandomSplats(uint64_t seed) : mState(seed) {}

    Splat Next();
    std::vector<Splat> Take(uint64_t count);

private:
    float Uniform(float low, float high);

    uint64_t mState;
};

// count random splats from the seed, streamed into the file.
void WriteRandomSplatFile(const std::filesystem::path& path, uint64_t count, uint64_t seed,
                          const Layout& layout);

}  // namespace plywriter
