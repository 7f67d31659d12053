/*
 * Turns the flat export records into a splat PLY in memory and writes it to disk. MakeExportPly
 * checks the record count against the models and takes the largest SH degree to fix one record
 * layout for the whole file. It counts the kept records of each block in parallel and prefix-sums
 * those counts, so each block knows where its output starts. It then copies the blocks in parallel
 * into one buffer after the header. WriteWholeFile opens the path, writes through WriteAll, and
 * removes a partly written regular file on failure.
 */
#include "Nimbrel/ExportFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Misc/RunThenCleanup.h"

namespace {

// Records are counted and copied in blocks of this many, each block by one task.
constexpr size_t kBlock = 16384;

// Where the floats of a file record come from in an export record: 9 floats from `pos` on
// (position, normal, DC colour), the three colour blocks, then 8 floats from `opacity` on
// (opacity, scale, rotation).
constexpr size_t kLeadingFloats = 9;
constexpr size_t kTrailingFloats = 8;
// Byte offsets of the R, G and B rest blocks, copied in this order after the DC colour.
constexpr size_t kColorBlocks[3] = {offsetof(ExportSplatData, shR14), offsetof(ExportSplatData, shG14),
                                    offsetof(ExportSplatData, shB14)};
static_assert(offsetof(ExportSplatData, dc0) + 3 * sizeof(float) == kColorBlocks[0]);
// The eight trailing floats end the struct, so the last copy stays inside the record.
static_assert(offsetof(ExportSplatData, opacity) + kTrailingFloats * sizeof(float) == sizeof(ExportSplatData));

// The f_rest indices run from 0 to 3·restCount-1 in the R, G, B order of CopyRecord; degree 3
// gives restCount 15 and 45 properties.
std::string MakeHeader(uint64_t count, uint32_t restCount) {
    std::string header = fmt::format(
        "ply\nformat binary_little_endian 1.0\nelement vertex {}\n"
        "property float x\nproperty float y\nproperty float z\n"
        "property float nx\nproperty float ny\nproperty float nz\n"
        "property float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\n",
        count);
    for (uint32_t k = 0; k < 3 * restCount; ++k) {
        header += fmt::format("property float f_rest_{}\n", k);
    }
    header +=
        "property float opacity\nproperty float scale_0\nproperty float scale_1\nproperty float scale_2\n"
        "property float rot_0\nproperty float rot_1\nproperty float rot_2\nproperty float rot_3\nend_header\n";
    return header;
}

void CheckRecordCount(std::span<const ExportSplatData> records, std::span<const ExportedModel> models) {
    uint64_t expected = 0;
    for (const ExportedModel& model : models) {
        // Every record is counted here, skipped or not: one per instance and splat of each model.
        // A mismatch throws before any buffer is sized.
        expected += model.mInstances * model.mSplats;
    }
    if (expected != records.size()) {
        TQ_THROW(1, fmt::format("The export gave {} splat records for the {} splats of its models", records.size(),
                                expected));
    }
}

// Writes one record's file floats at dst and returns the end.
char* CopyRecord(const ExportSplatData& record, uint32_t restCount, char* dst) {
    const auto* src = reinterpret_cast<const char*>(&record);
    std::memcpy(dst, src + offsetof(ExportSplatData, pos), kLeadingFloats * sizeof(float));
    dst += kLeadingFloats * sizeof(float);
    for (const size_t block : kColorBlocks) {
        // Only each block's first restCount floats go in, since the file sets the three colours'
        // rests one after another.
        std::memcpy(dst, src + block, restCount * sizeof(float));
        dst += restCount * sizeof(float);
    }
    std::memcpy(dst, src + offsetof(ExportSplatData, opacity), kTrailingFloats * sizeof(float));
    return dst + kTrailingFloats * sizeof(float);
}

// Ceiling division: 40000 records make 3 blocks.
size_t BlockCount(size_t records) { return (records + kBlock - 1) / kBlock; }

std::span<const ExportSplatData> Block(std::span<const ExportSplatData> records, size_t block) {
    const size_t begin = block * kBlock;
    // The last block is shorter: 40000 - 2·16384 = 7232 records.
    return records.subspan(begin, std::min(kBlock, records.size() - begin));
}

[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& path, int error) {
    TQ_THROW(1, fmt::format("Failed to {} file \"{}\": {}", what, path.string(), std::generic_category().message(error)));
}

// Writes all the bytes through the call, again after short and interrupted writes.
void WriteAll(int fd, std::span<const char> bytes, WriteCall write, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<size_t>(written));
        } else if (written < 0 && errno != EINTR) {
            ThrowFileError("write", path, errno);
        } else if (written == 0) {
            ThrowFileError("write", path, EIO);  // no progress and no error: the write cannot go on
        }
    }
}

}  // namespace

std::vector<ExportedModel> DescribeExportedModels(const std::vector<ModelInfo>& models) {
    std::vector<ExportedModel> described;
    described.reserve(models.size());
    for (const ModelInfo& model : models) {
        // Fields in the order degree, instance count, splats per instance.
        described.push_back({model.mAsset->mSHDegree, model.mInstances.size(), model.mAsset->mSplatCount});
    }
    return described;
}

uint64_t CountExportedSplats(std::span<const ExportSplatData> records) {
    return static_cast<uint64_t>(
        std::count_if(records.begin(), records.end(), [](const ExportSplatData& record) { return record.skip == 0; }));
}

FileBytes MakeExportPly(std::span<const ExportSplatData> records, std::span<const ExportedModel> models) {
    CheckRecordCount(records, models);
    uint32_t degree = 0;
    for (const ExportedModel& model : models) {
        degree = std::max(degree, model.mDegree);
    }
    // Degree 0 gives 0 rests per colour, 1 gives 3, 2 gives 8 and 3 gives 15.
    const uint32_t restCount = (degree + 1) * (degree + 1) - 1;
    // Degree 3 gives (9 + 45 + 8) · 4 = 248 bytes per record.
    const size_t recordSize = (kLeadingFloats + 3 * restCount + kTrailingFloats) * sizeof(float);

    // Each block's first output record, from the counts of the blocks before it.
    const size_t blocks = BlockCount(records.size());
    // Each task writes only its own slot b+1, so the tasks do not race. Slot 0 stays 0.
    std::vector<uint64_t> firstKept(blocks + 1, 0);
    tbb::parallel_for(size_t{0}, blocks, [&](size_t b) { firstKept[b + 1] = CountExportedSplats(Block(records, b)); });
    for (size_t b = 0; b < blocks; ++b) {
        // Makes the counts exclusive prefix sums: counts 3 and 5 become 0, 3, 8, and the last slot
        // is the total kept.
        firstKept[b + 1] += firstKept[b];
    }

    const std::string header = MakeHeader(firstKept[blocks], restCount);
    FileBytes file;
    // The kept records fill the body exactly, so every byte of the uninitialised buffer is
    // written.
    file.mSize = header.size() + firstKept[blocks] * recordSize;
    file.mData = std::make_unique_for_overwrite<char[]>(file.mSize);
    std::memcpy(file.mData.get(), header.data(), header.size());
    char* const body = file.mData.get() + header.size();
    tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
        // The blocks write disjoint ranges that the prefix sums fixed, so they need no
        // synchronisation.
        char* dst = body + firstKept[b] * recordSize;
        for (const ExportSplatData& record : Block(records, b)) {
            if (record.skip == 0) {
                dst = CopyRecord(record, restCount, dst);
            }
        }
    });
    return file;
}

void WriteWholeFile(const std::filesystem::path& path, std::span<const char> bytes, WriteCall write) {
    // Mode 0666 is before the umask; O_TRUNC overwrites an existing file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        ThrowFileError("open", path, errno);
    }
    struct stat status {};
    // Checked before any write so the cleanup knows whether unlinking is allowed; a failed fstat
    // counts as not regular.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    bool complete = false;
    // The cleanup closes any descriptor the work left open, and unlinks the path only when the
    // work did not reach its end and the path is a regular file.
    tq::RunThenCleanup(
        [&] {
            WriteAll(fd, bytes, write, path);
            const int closed = ::close(fd);
            fd = -1;  // closed even when close reports an error
            if (closed != 0) {
                ThrowFileError("write", path, errno);
            }
            complete = true;
        },
        [&] {
            // fd is still open only when WriteAll threw before the close.
            if (fd >= 0) {
                ::close(fd);
            }
            // Never remove what is not a plain file of ours, such as a device.
            if (!complete && regular) {
                ::unlink(path.c_str());
            }
        });
}
