/*
 * Encodes splats as binary PLY. MakeHeader lists the float properties for a Layout, and
 * AppendRecord writes each splat's floats in that same order, so the two must change together.
 * SplatFileWriter writes the header at construction, gathers records in a buffer that it writes
 * out at about a megabyte, and in Close reports write failures and any count that differs from the
 * header's.
 */
#include "PlyWriter/SplatFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace plywriter {
namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;

// memcpy keeps the machine's byte order, so on a little-endian machine the swap yields big-endian
// bytes and the unswapped bytes stay little-endian.
void AppendFloat(std::vector<uint8_t>& out, float value, bool bigEndian) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bigEndian) bits = __builtin_bswap32(bits);
    uint8_t bytes[4];
    std::memcpy(bytes, &bits, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

void AppendRecord(std::vector<uint8_t>& out, const Splat& splat, const Layout& layout) {
    const bool be = layout.mBigEndian;
    for (int i = 0; i < 3; ++i) AppendFloat(out, splat.mPosition[i], be);
    if (layout.mNormals) {
        for (int i = 0; i < 3; ++i) AppendFloat(out, splat.mNormal[i], be);
    }
    for (int i = 0; i < 3; ++i) AppendFloat(out, splat.mDC[i], be);
    // Channel-major: all red coefficients, then green, then blue.
    const uint32_t rest = RestPerChannel(layout.mDegree);
    for (int channel = 0; channel < 3; ++channel) {
        for (uint32_t k = 0; k < rest; ++k) AppendFloat(out, splat.mRest[k][channel], be);
    }
    AppendFloat(out, splat.mOpacity, be);
    for (int i = 0; i < 3; ++i) AppendFloat(out, splat.mScale[i], be);
    for (int i = 0; i < 4; ++i) AppendFloat(out, splat.mRotation[i], be);
}

std::ofstream OpenForWriting(const std::filesystem::path& path) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) throw std::runtime_error("Cannot create " + path.string());
    return stream;
}

}  // namespace

uint32_t RestPerChannel(uint32_t degree) {
    if (degree > 3) throw std::invalid_argument("The SH degree must be 0 to 3.");
    // Degree 2 gives 3*3-1 = 8. The band-0 term is the DC colour, which is written separately.
    return (degree + 1) * (degree + 1) - 1;
}

uint32_t PropertyCount(const Layout& layout) {
    // Degree 3 with normals gives 3+3+3+45+1+3+4 = 62 floats, or 248 bytes a record. Degree 0
    // without normals gives 14.
    return 3 + (layout.mNormals ? 3 : 0) + 3 + 3 * RestPerChannel(layout.mDegree) + 1 + 3 + 4;
}

std::string MakeHeader(uint64_t count, const Layout& layout) {
    std::string header = "ply\n";
    header += layout.mBigEndian ? "format binary_big_endian 1.0\n" : "format binary_little_endian 1.0\n";
    header += "element vertex " + std::to_string(count) + "\n";
    const auto property = [&](const std::string& name) { header += "property float " + name + "\n"; };
    for (const char* name : {"x", "y", "z"}) property(name);
    if (layout.mNormals) {
        for (const char* name : {"nx", "ny", "nz"}) property(name);
    }
    for (int i = 0; i < 3; ++i) property("f_dc_" + std::to_string(i));
    for (uint32_t i = 0; i < 3 * RestPerChannel(layout.mDegree); ++i) property("f_rest_" + std::to_string(i));
    property("opacity");
    for (int i = 0; i < 3; ++i) property("scale_" + std::to_string(i));
    for (int i = 0; i < 4; ++i) property("rot_" + std::to_string(i));
    // The binary body follows this line directly.
    header += "end_header\n";
    return header;
}

SplatFileWriter::SplatFileWriter(const std::filesystem::path& path, uint64_t count,
                                 const Layout& layout)
    : mStream(OpenForWriting(path)), mLayout(layout), mDeclared(count) {
    const std::string header = MakeHeader(count, layout);
    mStream.write(header.data(), static_cast<std::streamsize>(header.size()));
    // The buffer is flushed only once it reaches kBufferBytes, so it can overrun by up to one
    // record. Reserving that extra room means it never reallocates.
    mBuffer.reserve(kBufferBytes + 4 * PropertyCount(layout));
}

SplatFileWriter::~SplatFileWriter() = default;

void SplatFileWriter::Write(const Splat& splat) {
    AppendRecord(mBuffer, splat, mLayout);
    ++mWritten;
    if (mBuffer.size() >= kBufferBytes) Flush();
}

void SplatFileWriter::Flush() {
    mStream.write(reinterpret_cast<const char*>(mBuffer.data()),
                  static_cast<std::streamsize>(mBuffer.size()));
    // clear keeps the capacity, so each flush reuses the same storage.
    mBuffer.clear();
}

void SplatFileWriter::Close() {
    Flush();
    // Closing first lets a failure from any earlier write, or from the close itself, show in the
    // stream state. An I/O failure is reported before a count mismatch, and the file stays on disk
    // in both cases.
    mStream.close();
    if (!mStream) throw std::runtime_error("Failed to write the splat file.");
    if (mWritten != mDeclared) throw std::logic_error("Splat count differs from the header's.");
}

void WriteSplatFile(const std::filesystem::path& path, std::span<const Splat> splats,
                    const Layout& layout) {
    // The header's count comes from the span, so Close's count check always holds here.
    SplatFileWriter writer(path, splats.size(), layout);
    for (const Splat& splat : splats) writer.Write(splat);
    writer.Close();
}

std::vector<uint8_t> EncodeRecord(const Splat& splat, const Layout& layout) {
    std::vector<uint8_t> record;
    AppendRecord(record, splat, layout);
    return record;
}

void WriteRawFile(const std::filesystem::path& path, std::string_view header,
                  std::span<const uint8_t> body) {
    // Nothing is checked against the header. Only a failure to create or write the file throws.
    std::ofstream stream = OpenForWriting(path);
    stream.write(header.data(), static_cast<std::streamsize>(header.size()));
    stream.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    stream.close();
    if (!stream) throw std::runtime_error("Failed to write " + path.string());
}

void WriteRandomSplatFile(const std::filesystem::path& path, uint64_t count, uint64_t seed,
                          const Layout& layout) {
    // Streaming keeps memory near one buffer whatever the count. Next draws all 15 rest
    // coefficients at any degree, so one seed gives the same positions and colours at every
    // degree.
    SplatFileWriter writer(path, count, layout);
    RandomSplats random(seed);
    for (uint64_t i = 0; i < count; ++i) writer.Write(random.Next());
    writer.Close();
}

}  // namespace plywriter
