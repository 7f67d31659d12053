/*
 * Reads a binary PLY file of Gaussian splats into one block of vertex records. ReadFile parses the
 * header and requires a single "vertex" element. It scans the element's properties into a
 * VertexLayout of offsets, types, stride and group counts, then checks those counts and that every
 * used property is a 32-bit float. The first problem throws a LoadModelException carrying a
 * message for the user. With readData the records are read in parallel 4 MiB pieces into
 * huge-page-aligned VertexBytes, and big-endian files are byte-swapped in place; without it only
 * the layout and counts are returned.
 */
#include "Nimbrel/PLYFileReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "Nimbrel/PlyHeader.h"

namespace PLYFileReader {
namespace {

// A check's outcome: the user's message when the file is refused.
using Problem = std::optional<std::string>;

constexpr std::string_view kNotSplats = "File doesn't contain gaussian splats. ";

Problem NotSplats(std::string_view detail) { return fmt::format("{}{}", kNotSplats, detail); }

// What the property scan finds out about the vertex record.
struct VertexLayout {
    // Indexed by property index: mOffsets holds each found property's byte offset within a record,
    // mSeen whether it appeared, and mTypes its declared type.
    std::array<uint32_t, kPropertyCount> mOffsets{};
    std::array<bool, kPropertyCount> mSeen{};
    std::array<ply::Type, kPropertyCount> mTypes{};
    // The byte length of one record: the sum of all property sizes, recognised or not.
    uint32_t mStride = 0;
    // Repeated names are counted again, so CheckCounts catches a duplicate such as a second x
    // (position count 4).
    uint32_t mPositionCount = 0;
    uint32_t mDCCount = 0;
    uint32_t mRestCount = 0;
    uint32_t mScaleCount = 0;
    uint32_t mRotationCount = 0;

    void Record(uint32_t index, ply::Type type) {
        // Must run before VisitProperty adds this property's size to mStride, so that the offset
        // is the sum of the earlier properties' sizes. A repeated name overwrites the earlier
        // offset and type.
        mOffsets[index] = mStride;
        mSeen[index] = true;
        mTypes[index] = type;
    }
};

std::string PropertyName(uint32_t index) {
    // The inverse of VisitProperty's index scheme: 0 to 2 give x, y and z, and kDC + 1 gives
    // f_dc_1.
    if (index < kDC) return std::string(1, static_cast<char>('x' + index));
    if (index < kRest) return fmt::format("f_dc_{}", index - kDC);
    if (index < kOpacity) return fmt::format("f_rest_{}", index - kRest);
    if (index == kOpacity) return "opacity";
    if (index < kRotation) return fmt::format("scale_{}", index - kScale);
    return fmt::format("rot_{}", index - kRotation);
}

// The coefficient number after "f_rest_": optional sign, then digits; anything after the digits
// is ignored. Nothing when the suffix does not start with a number that fits in 32 bits.
std::optional<int32_t> ParseRestNumber(std::string_view suffix) {
    // from_chars accepts no leading plus, so it is stripped here. A minus right after it is
    // refused, so "+-3" cannot read as -3. A bare minus is parsed and left to the caller's range
    // check.
    if (!suffix.empty() && suffix.front() == '+') {
        suffix.remove_prefix(1);
        if (!suffix.empty() && suffix.front() == '-') return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), value);
    // Out-of-range values and suffixes that do not start with a digit fail here; "12abc" yields
    // 12.
    if (error != std::errc()) return std::nullopt;
    return value;
}

// Index 0..count-1 when name is prefix followed by one digit below count.
std::optional<uint32_t> NumberedIndex(std::string_view name, std::string_view prefix,
                                      uint32_t count) {
    if (name.size() != prefix.size() + 1 || !name.starts_with(prefix)) return std::nullopt;
    // A character below '0' wraps to a large unsigned value and one above '9' gives more than 9,
    // so both fail the check below. With count 4, "rot_3" gives 3, while "rot_4" and "rot_x" give
    // nothing.
    const uint32_t digit = static_cast<uint32_t>(name.back() - '0');
    if (digit >= count) return std::nullopt;
    return digit;
}

// Records one property by the first character of its name.
Problem VisitProperty(const ply::Property& property, VertexLayout& layout) {
    // Any list property fails, whatever its name.
    if (property.mIsList) {
        return NotSplats("Properties must not be of type list.");
    }
    const std::string_view name = property.mName;
    const auto unexpected = [&] { return NotSplats(fmt::format("Unexpected property {}.", name)); };
    // Names are sorted by their first letter. Names that match no group, such as "xx", "red" or
    // "normal_x", only add padding to the stride. Near-misses under 'o', "f_dc_", "f_rest_",
    // "rot_" and "scale_" are refused.
    switch (name.front()) {
        case 'x':
        case 'y':
        case 'z':
            if (name.size() == 1) {
                layout.Record(kPosition + static_cast<uint32_t>(name.front() - 'x'), property.mType);
                ++layout.mPositionCount;
            }
            break;
        case 'f':
            if (name.starts_with("f_dc_")) {
                const auto index = NumberedIndex(name, "f_dc_", 3);
                if (!index) return unexpected();
                layout.Record(kDC + *index, property.mType);
                ++layout.mDCCount;
            } else if (name.starts_with("f_rest_")) {
                const auto number = ParseRestNumber(name.substr(7));
                // Only numbers 0 to kMaxRestCount - 1 map into the rest slots.
                if (!number || *number < 0 || *number >= static_cast<int32_t>(kMaxRestCount)) {
                    return unexpected();
                }
                layout.Record(kRest + static_cast<uint32_t>(*number), property.mType);
                ++layout.mRestCount;
            }
            break;
        case 'o':
            if (name != "opacity") return unexpected();
            layout.Record(kOpacity, property.mType);
            break;
        case 'r':
            if (name.starts_with("rot_")) {
                const auto index = NumberedIndex(name, "rot_", 4);
                if (!index) return unexpected();
                layout.Record(kRotation + *index, property.mType);
                ++layout.mRotationCount;
            }
            break;
        case 's':
            if (name.starts_with("scale_")) {
                const auto index = NumberedIndex(name, "scale_", 3);
                if (!index) return unexpected();
                layout.Record(kScale + *index, property.mType);
                ++layout.mScaleCount;
            }
            break;
        default:
            break;
    }
    // Every property, used or ignored, advances the stride, so the recorded offsets match the
    // file's record layout.
    layout.mStride += ply::SizeOf(property.mType);
    return std::nullopt;
}

Problem CheckElements(const ply::Header& header) {
    // Otherwise every element is listed, e.g. have "vertex", "face".
    if (header.mElements.size() == 1 && header.mElements.front().mName == "vertex") {
        return std::nullopt;
    }
    std::string names;
    for (const auto& element : header.mElements) {
        names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", element.mName);
    }
    return NotSplats(fmt::format("Must be only one element with name \"vertex\" but have {}.", names));
}

Problem ScanProperties(const ply::Element& vertex, VertexLayout& layout) {
    for (const auto& property : vertex.mProperties) {
        if (auto problem = VisitProperty(property, layout)) return problem;
    }
    return std::nullopt;
}

// Degree d has 3 × ((d + 1)² − 1) rest coefficients: 9 for degree 1, 24 for 2 and 45 for 3.
std::optional<uint32_t> DegreeOfRestCount(uint32_t count) {
    switch (count) {
        case 0: return 0;
        case 9: return 1;
        case 24: return 2;
        case 45: return 3;
        default: return std::nullopt;
    }
}

Problem CheckCounts(const VertexLayout& layout) {
    // The checks run in this order, so a file with several faults reports the first of positions,
    // scales, rotations, dc terms and rest count.
    if (layout.mPositionCount != 3)
        return NotSplats(fmt::format("Required 3 pos components but have {}.", layout.mPositionCount));
    if (layout.mScaleCount != 3)
        return NotSplats(fmt::format("Required 3 scale components but have {}.", layout.mScaleCount));
    if (layout.mRotationCount != 4)
        return NotSplats(fmt::format("Required 4 rot components but have {}.", layout.mRotationCount));
    if (layout.mDCCount != 3)
        return NotSplats(fmt::format("Required 3 dc components but have {}.", layout.mDCCount));
    if (!DegreeOfRestCount(layout.mRestCount))
        return NotSplats(fmt::format("Unsupported f_rest count of {}", layout.mRestCount));
    return std::nullopt;
}

// The indices the encoder reads: everything but the rest coefficients the file does not have.
std::vector<uint32_t> UsedIndices(uint32_t restCount) {
    std::vector<uint32_t> indices;
    for (uint32_t index = 0; index < kPropertyCount; ++index) {
        // Keeps the indices before and after the rest block, plus the first restCount inside it.
        // With restCount 9, the rest indices kRest to kRest + 8 stay.
        if (index < kRest || index >= kRest + kMaxRestCount || index < kRest + restCount) {
            indices.push_back(index);
        }
    }
    return indices;
}

// Every used property present, then every used property a float.
Problem CheckUsedProperties(const VertexLayout& layout) {
    // Presence is checked for every used index before any type, so a missing property is reported
    // ahead of a mistyped one.
    const auto used = UsedIndices(layout.mRestCount);
    for (const uint32_t index : used) {
        if (!layout.mSeen[index])
            return NotSplats(fmt::format("Missing property {}.", PropertyName(index)));
    }
    for (const uint32_t index : used) {
        if (layout.mTypes[index] != ply::Type::Float32)
            return NotSplats(fmt::format("Property {} must be float.", PropertyName(index)));
    }
    return std::nullopt;
}

std::string TruncatedMessage(uint64_t count, uint32_t stride, uint64_t available) {
    return fmt::format(
        "File is truncated. Header declares {} splats of {} bytes but the file has {} bytes of "
        "splat data.",
        count, stride, available);
}

// count × stride, or nothing when the product does not fit in 64 bits.
std::optional<uint64_t> DataSize(uint64_t count, uint32_t stride) {
    uint64_t bytes = 0;
    // The compiler builtin reports overflow instead of wrapping, so a huge declared count is
    // reported as a truncated file.
    if (__builtin_mul_overflow(count, static_cast<uint64_t>(stride), &bytes)) return std::nullopt;
    return bytes;
}

// Turns every big-endian value of the records into little-endian, property by property.
void SwapToLittleEndian(VertexBytes& data, const ply::Element& vertex, uint32_t stride) {
    // Rebuilt from the header in the same order as the stride. Single-byte values need no swap and
    // are left out.
    std::vector<std::pair<uint32_t, uint32_t>> fields;  // (offset, size) of multi-byte values
    uint32_t offset = 0;
    for (const auto& property : vertex.mProperties) {
        const uint32_t size = ply::SizeOf(property.mType);
        if (size > 1) fields.emplace_back(offset, size);
        offset += size;
    }
    // The checks require at least 14 float properties, so stride is at least 56 here and never
    // zero.
    const uint64_t count = data.size() / stride;
    // Records are independent, so blocks of 4096 of them are swapped in place on any thread.
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count, 4096), [&](const auto& range) {
        for (uint64_t record = range.begin(); record != range.end(); ++record) {
            uint8_t* bytes = data.data() + record * stride;
            for (const auto& [fieldOffset, size] : fields) {
                std::reverse(bytes + fieldOffset, bytes + fieldOffset + size);
            }
        }
    });
}

// An open file descriptor, closed on every path.
class FileDescriptor {
public:
    // O_CLOEXEC keeps the descriptor out of child processes. A failed open leaves mFd negative,
    // which callers test through Get.
    explicit FileDescriptor(const std::filesystem::path& file) : mFd(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileDescriptor() {
        if (mFd >= 0) close(mFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return mFd; }

private:
    int mFd;
};

// Bytes read into [destination, destination + size) from the file at offset, fewer at its end or
// on a read error.
uint64_t ReadAt(int fd, uint8_t* destination, uint64_t size, uint64_t offset) {
    // pread does not move the shared file position, so the pieces of ReadInParallel can use one
    // descriptor at once.
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, destination + done, size_t(size - done), off_t(offset + done));
        // An interrupted call is retried. End of file (0) or any other error ends the loop with a
        // short count.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += uint64_t(got);
    }
    return done;
}

// Reads size bytes from offset into data in pieces on all cores (the pages of a new block are
// first touched by the reads, in parallel); the count of bytes before the first that could not be
// read.
uint64_t ReadInParallel(const std::filesystem::path& file, uint64_t offset, uint8_t* data, uint64_t size) {
    constexpr uint64_t kPiece = uint64_t{4} << 20;
    const FileDescriptor fd(file);
    // The header was read a moment ago: a file gone or locked since is not a truncated one.
    if (fd.Get() < 0) {
        TQ_THROW_AS(LoadModelException, 1, "Failed to open the file.");
    }
    std::atomic<uint64_t> firstMissing{size};
    // Ceiling division into 4 MiB pieces: 10 MiB gives three pieces, the last one 2 MiB long.
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, (size + kPiece - 1) / kPiece, 1), [&](const auto& pieces) {
        for (uint64_t piece = pieces.begin(); piece != pieces.end(); ++piece) {
            const uint64_t start = piece * kPiece;
            const uint64_t length = std::min(kPiece, size - start);
            const uint64_t got = ReadAt(fd.Get(), data + start, length, offset + start);
            if (got < length) {
                uint64_t missing = firstMissing.load();
                // Lowers firstMissing to start + got unless a smaller value is already there;
                // compare_exchange_weak reloads missing on failure. If piece 1 returns only 1 MiB,
                // firstMissing becomes 5 MiB.
                while (start + got < missing && !firstMissing.compare_exchange_weak(missing, start + got)) {
                }
            }
        }
    });
    // This equals size only when every piece was read in full.
    return firstMissing.load();
}

}  // namespace

// In transparent huge pages where the system offers them: a first touch costs microseconds per
// 4 KiB page, and a large model has tens of thousands of them.
VertexBytes::VertexBytes(uint64_t size) : mSize(size) {
    constexpr uint64_t kHugePage = uint64_t{2} << 20;
    // A zero size keeps mBytes null and allocates nothing.
    if (size == 0) return;
    // aligned_alloc needs a size that is a multiple of the alignment, so 3 MiB rounds to 4 MiB. A
    // wrap past 64 bits gives a smaller value and is refused.
    const uint64_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < size) throw std::bad_alloc();
    mBytes.reset(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, size_t(rounded))));
    if (!mBytes) throw std::bad_alloc();
    // Only a hint: its result is not checked, and without huge pages the block works as ordinary
    // memory.
    madvise(mBytes.get(), size_t(rounded), MADV_HUGEPAGE);
}

// free matches the aligned_alloc used for the block.
void VertexBytes::Free::operator()(uint8_t* bytes) const { std::free(bytes); }

bool operator==(const VertexBytes& a, std::span<const uint8_t> b) {
    // Sizes are compared first, so std::equal never reads past the end of a.
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.data());
}

LoadModelException::LoadModelException(const char* file, int line, const char* function, int code,
                                       std::string_view message)
    : tq::Exception(file, line, function, code, message), mMessage(message) {}

FileData ReadFile(const std::filesystem::path& file, bool readData) {
    std::error_code error;
    std::ifstream stream;
    // A directory is never opened, so it fails below as an unopenable file; the error_code form of
    // is_directory does not throw.
    if (!std::filesystem::is_directory(file, error)) {
        stream.open(file, std::ios::binary);
    }
    if (!stream.is_open() || !stream.good()) {
        TQ_THROW_AS(LoadModelException, 1, "Failed to open the file.");
    }
    const auto header = ply::ReadHeader(stream);
    // Any format other than the two binary ones fails here.
    if (!header || (header->mFormat != ply::Format::BinaryLittleEndian &&
                    header->mFormat != ply::Format::BinaryBigEndian)) {
        TQ_THROW_AS(LoadModelException, 1, "Unexpected file format.");
    }
    if (auto problem = CheckElements(*header)) {
        TQ_THROW_AS(LoadModelException, 1, *problem);
    }
    // CheckElements has passed, so this is the single vertex element.
    const ply::Element& vertex = header->mElements.front();
    VertexLayout layout;
    if (auto problem = ScanProperties(vertex, layout)) {
        TQ_THROW_AS(LoadModelException, 1, *problem);
    }
    if (auto problem = CheckCounts(layout)) {
        TQ_THROW_AS(LoadModelException, 1, *problem);
    }
    if (auto problem = CheckUsedProperties(layout)) {
        TQ_THROW_AS(LoadModelException, 1, *problem);
    }

    FileData data;
    data.mVertexCount = vertex.mCount;
    data.mStride = layout.mStride;
    // CheckCounts already accepted the rest count, so this optional holds a value.
    data.mSHDegree = *DegreeOfRestCount(layout.mRestCount);
    data.mOffsets = layout.mOffsets;

    const uint64_t fileSize = std::filesystem::file_size(file, error);
    // A size that cannot be read counts as no data and reports truncation. Bytes beyond the
    // declared records are allowed and ignored.
    const uint64_t available =
        error || fileSize < header->mDataOffset ? 0 : fileSize - header->mDataOffset;
    const auto bytes = DataSize(data.mVertexCount, data.mStride);
    if (!bytes || *bytes > available) {
        TQ_THROW_AS(LoadModelException, 1,
                    TruncatedMessage(data.mVertexCount, data.mStride, available));
    }
    // In header-only mode the layout and counts are returned with mData untouched.
    if (!readData) {
        return data;
    }
    // The stream is no longer needed; the records are read through a fresh descriptor by offset.
    stream.close();
    data.mData = VertexBytes(*bytes);
    const uint64_t obtained = ReadInParallel(file, header->mDataOffset, data.mData.data(), *bytes);
    if (obtained != *bytes) {
        // Reports the bytes obtained up to the first gap.
        TQ_THROW_AS(LoadModelException, 1,
                    TruncatedMessage(data.mVertexCount, data.mStride, obtained));
    }
    if (header->mFormat == ply::Format::BinaryBigEndian) {
        // Swapping follows the full read, so the records are little-endian on return for both
        // accepted formats.
        SwapToLittleEndian(data.mData, vertex, data.mStride);
    }
    return data;
}

}  // namespace PLYFileReader
