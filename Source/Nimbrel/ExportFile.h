#pragma once

// The scene export's file: the export records turned into a binary little-endian splat PLY, and
// the bytes written to disk.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "Nimbrel/ModelInfo.h"
#include "SplatRecords.h"

// What the file needs of one exported model: its SH degree and how many records it gave.
struct ExportedModel {
    uint32_t mDegree = 0;
    uint64_t mInstances = 0;
    uint64_t mSplats = 0;
};

// The models' degrees and record counts, in the order of their records.
std::vector<ExportedModel> DescribeExportedModels(const std::vector<ModelInfo>& models);

// The records that are exported (`skip` 0).
uint64_t CountExportedSplats(std::span<const ExportSplatData> records);

// A whole file's bytes, left uninitialised until written.
struct FileBytes {
    std::unique_ptr<char[]> mData;
    size_t mSize = 0;

    std::span<const char> View() const { return {mData.get(), mSize}; }
};

// The PLY file of the exported records: its header, then for each record with `skip` 0, in
// order, position, normal, DC colour, the first n coefficients of each colour block (n =
// (d + 1)² - 1, d the greatest degree of the models), opacity, scale and rotation, copied bit for
// bit. Throws when the records are not those of the models (one per splat and instance).
FileBytes MakeExportPly(std::span<const ExportSplatData> records, std::span<const ExportedModel> models);

// One call of the system's write: bytes written, or -1 with errno set.
using WriteCall = ssize_t (*)(int fd, const void* data, size_t size);

// Creates or truncates the file at exactly that path and writes all the bytes, going on after
// short or interrupted writes. Any failure to open, write or close throws ("Failed to open
// file" or "Failed to write file", with the system's text); a regular file left half written
// is removed.
void WriteWholeFile(const std::filesystem::path& path, std::span<const char> bytes, WriteCall write = &::write);
