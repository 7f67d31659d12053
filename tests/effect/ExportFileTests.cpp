// The scene export's file: the PLY bytes made from export records, and the writing of them.

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Nimbrel/ExportFile.h"
#include "PluginBase/Exception.h"

namespace {

// A record is a uint32 skip followed by float slots. The 62 floats are 9 leading floats, three
// 15-float colour blocks and 8 trailing floats.
constexpr size_t kRecordFloats = (sizeof(ExportSplatData) - 4) / 4;  // the 62 floats after `skip`

// A record whose float at byte offset 4 + 4k holds seed + k, so every slot is told apart.
ExportSplatData DistinctRecord(float seed, uint32_t skip = 0) {
    ExportSplatData record{};
    record.skip = skip;
    // Slot k is written through a float pointer at byte 4, so it lands at byte 4 + 4k, the offsets
    // ExpectedFloats and the tests use.
    auto* floats = reinterpret_cast<float*>(reinterpret_cast<char*>(&record) + 4);
    for (size_t k = 0; k < kRecordFloats; ++k) {
        floats[k] = seed + float(k);
    }
    return record;
}

// The record's float at a byte offset.
uint32_t BitsAt(const ExportSplatData& record, size_t offset) {
    uint32_t bits;
    std::memcpy(&bits, reinterpret_cast<const char*>(&record) + offset, 4);
    return bits;
}

std::string HeaderOf(const FileBytes& file) {
    const std::string text(file.mData.get(), file.mSize);
    // The header ends after "end_header\n", whose 11 characters are added to the found position;
    // everything after it is the binary body.
    return text.substr(0, text.find("end_header\n") + 11);
}

// The body's floats as bit patterns.
std::vector<uint32_t> BodyBits(const FileBytes& file) {
    const size_t header = HeaderOf(file).size();
    // Integer division drops any trailing bytes that do not form a whole float.
    std::vector<uint32_t> bits((file.mSize - header) / 4);
    std::memcpy(bits.data(), file.mData.get() + header, bits.size() * 4);
    return bits;
}

// What one record becomes in a file of degree d: its floats, by record offset, in file order.
std::vector<uint32_t> ExpectedFloats(const ExportSplatData& record, uint32_t degree) {
    // rest is the per-colour count of coefficients beyond the first: degree 0 gives 0, 1 gives 3,
    // 2 gives 8 and 3 gives 15.
    const size_t rest = (degree + 1) * (degree + 1) - 1;
    std::vector<uint32_t> bits;
    // Bytes 4 to 36 are the nine floats written first: position, normal and the three f_dc values.
    for (size_t offset = 4; offset < 40; offset += 4) {
        bits.push_back(BitsAt(record, offset));
    }
    // Each colour block starts 60 bytes (15 floats) after the previous one, and only its first
    // rest entries are written. The file therefore holds all red, then all green, then all blue
    // coefficients.
    for (const size_t block : {40u, 100u, 160u}) {
        for (size_t k = 0; k < rest; ++k) {
            bits.push_back(BitsAt(record, block + 4 * k));
        }
    }
    // Bytes 220 to 248 are the eight trailing floats: opacity, three scales and four rotation
    // values.
    for (size_t offset = 220; offset < 252; offset += 4) {
        bits.push_back(BitsAt(record, offset));
    }
    return bits;
}

TEST(ExportPly, HeaderAndRecordsPerDegree) {
    // The middle record has skip 1, so only the first and third reach the file and the vertex
    // count is 2.
    const std::vector<ExportSplatData> records = {DistinctRecord(100), DistinctRecord(200, 1), DistinctRecord(300)};
    // These are the bytes per written record: 9 + 3 × rest + 8 floats, which is 17, 26, 41 and 62
    // floats for rest 0, 3, 8 and 15.
    constexpr size_t kRecordSizes[] = {68, 104, 164, 248};
    for (uint32_t degree = 0; degree <= 3; ++degree) {
        SCOPED_TRACE(fmt::format("degree {}", degree));
        // The model declares three records, matching the three given, so the skipped record still
        // counts toward that match.
        const ExportedModel model{degree, 1, 3};
        const FileBytes file = MakeExportPly(records, {&model, 1});
        const std::string header = HeaderOf(file);
        // This is the header's total of f_rest properties, three colours times the per-colour
        // count: 0, 9, 24 or 45.
        const size_t rest = 3 * ((degree + 1) * (degree + 1) - 1);
        EXPECT_EQ(file.mSize, header.size() + 2 * kRecordSizes[degree]);
        std::string restLines;
        for (size_t k = 0; k < rest; ++k) {
            restLines += fmt::format("property float f_rest_{}\n", k);
        }
        EXPECT_EQ(header, "ply\nformat binary_little_endian 1.0\nelement vertex 2\n"
                          "property float x\nproperty float y\nproperty float z\n"
                          "property float nx\nproperty float ny\nproperty float nz\n"
                          "property float f_dc_0\nproperty float f_dc_1\nproperty float f_dc_2\n" +
                              restLines +
                              "property float opacity\nproperty float scale_0\nproperty float scale_1\n"
                              "property float scale_2\nproperty float rot_0\nproperty float rot_1\n"
                              "property float rot_2\nproperty float rot_3\nend_header\n");
        std::vector<uint32_t> expected = ExpectedFloats(records[0], degree);
        const std::vector<uint32_t> last = ExpectedFloats(records[2], degree);
        expected.insert(expected.end(), last.begin(), last.end());
        EXPECT_EQ(BodyBits(file), expected);
    }
}

TEST(ExportPly, DegreeOneTakesEachColourBlocksFirstThree) {
    const ExportSplatData record = DistinctRecord(0);
    const ExportedModel model{1, 1, 1};
    const std::vector<uint32_t> body = BodyBits(MakeExportPly({&record, 1}, {&model, 1}));
    // Degree 1 writes 9 + 3 × 3 + 8 = 26 floats.
    ASSERT_EQ(body.size(), 26u);
    // f_rest_3, the first green coefficient, is the record's float at byte 100 (value (100-4)/4).
    float restThree;
    // Nine leading floats and three red coefficients come before this value, hence index 12.
    std::memcpy(&restThree, &body[9 + 3], 4);
    EXPECT_EQ(restThree, 24.0f);
    float opacity;
    // Index 18 follows the 9 leading floats and 9 coefficient floats; (220 - 4) / 4 is 54.
    std::memcpy(&opacity, &body[18], 4);
    EXPECT_EQ(opacity, 54.0f);  // byte 220
}

// Models of different degrees in one file: every record carries the file's n coefficients per
// colour, copied bit for bit whatever they hold (NaN payloads included).
TEST(ExportPly, MixedDegreesCopyEveryRecordBitForBit) {
    const std::pair<uint32_t, uint32_t> pairs[] = {{0, 3}, {1, 2}};
    for (const auto& [low, high] : pairs) {
        SCOPED_TRACE(fmt::format("degrees {} and {}", low, high));
        std::vector<ExportSplatData> records;
        for (int i = 0; i < 6; ++i) {
            records.push_back(DistinctRecord(float(1000 * i)));
        }
        // This is a NaN with a payload, and the body is compared as bits. Byte 44 is the second
        // red coefficient of a record in the first model, and byte 160 is the first blue
        // coefficient of a record in the second.
        uint32_t nan = 0x7fc01234;
        std::memcpy(reinterpret_cast<char*>(&records[1]) + 44, &nan, 4);
        std::memcpy(reinterpret_cast<char*>(&records[4]) + 160, &nan, 4);
        // 2 splats placed once, then 2 splats placed twice.
        const ExportedModel models[] = {{low, 1, 2}, {high, 2, 2}};
        const FileBytes file = MakeExportPly(records, models);
        std::vector<uint32_t> expected;
        for (const ExportSplatData& record : records) {
            // Every record is expected at the file's higher degree, so even the lower-degree
            // model's records contribute their full coefficient blocks.
            const std::vector<uint32_t> floats = ExpectedFloats(record, high);
            expected.insert(expected.end(), floats.begin(), floats.end());
        }
        EXPECT_EQ(BodyBits(file), expected);
        EXPECT_NE(HeaderOf(file).find("element vertex 6\n"), std::string::npos);
    }
}

TEST(ExportPly, CountsAndMismatches) {
    const std::vector<ExportSplatData> records = {DistinctRecord(1, 1), DistinctRecord(2), DistinctRecord(3, 7)};
    // Only a zero skip counts, so skips of 1 and 7 both drop their record.
    EXPECT_EQ(CountExportedSplats(records), 1u);
    EXPECT_EQ(CountExportedSplats({}), 0u);

    // Read as placements times splats, these models ask for 4 and 2 records, both unlike the 3
    // given, so each call must throw.
    const ExportedModel tooMany{0, 2, 2};
    const ExportedModel tooFew{0, 1, 2};
    for (const ExportedModel& model : {tooMany, tooFew}) {
        try {
            MakeExportPly(records, {&model, 1});
            ADD_FAILURE() << "a record count that disagrees with the models was accepted";
        } catch (const tq::Exception& error) {
            EXPECT_NE(std::string(error.what()).find("The export gave 3 splat records for the"), std::string::npos);
        }
    }
    // No models and no records: a file of no splats, degree 0.
    const FileBytes empty = MakeExportPly({}, {});
    EXPECT_NE(HeaderOf(empty).find("element vertex 0\n"), std::string::npos);
    // With no splats, the file is the header alone, with no body bytes.
    EXPECT_EQ(empty.mSize, HeaderOf(empty).size());
}

// Many blocks of records, skips spread through them: the parallel copy keeps the order.
TEST(ExportPly, LargeExportsKeepOrder) {
    constexpr size_t kCount = 50000;
    std::vector<ExportSplatData> records(kCount);
    size_t kept = 0;
    for (size_t i = 0; i < kCount; ++i) {
        // Every seventh record, starting at index 3, is skipped, so skipped rows fall inside every
        // block of the parallel copy.
        records[i].skip = (i % 7 == 3) ? 1 : 0;
        records[i].pos[0] = float(i);
        // kept ends at 42857, since 7143 of the 50000 indices leave remainder 3.
        kept += records[i].skip == 0;
    }
    const ExportedModel model{0, 1, kCount};
    const std::vector<uint32_t> body = BodyBits(MakeExportPly(records, {&model, 1}));
    // Degree 0 gives 17 floats per row, and x is the first of them.
    ASSERT_EQ(body.size(), kept * 17);
    size_t row = 0;
    for (size_t i = 0; i < kCount; ++i) {
        if (records[i].skip == 0) {
            float x;
            std::memcpy(&x, &body[17 * row++], 4);
            // ASSERT stops at the first misplaced row instead of reporting thousands.
            ASSERT_EQ(x, float(i));
        }
    }
}

class WholeFileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds the process id and the test name, so separate processes and tests
        // never share a folder; TearDown removes whatever the test left there.
        mFolder = std::filesystem::temp_directory_path() /
                  fmt::format("nimbrel-export-{}-{}", ::getpid(),
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    static std::string Read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Returns the exception's message, checking that its code is 1. If WriteWholeFile returns
    // normally, it returns "no failure", which then fails the callers' find checks.
    static std::string FailureOf(const std::filesystem::path& path, std::span<const char> bytes, WriteCall write) {
        try {
            WriteWholeFile(path, bytes, write);
        } catch (const tq::Exception& error) {
            EXPECT_EQ(error.GetCode(), 1);
            return error.what();
        }
        return "no failure";
    }

    std::filesystem::path mFolder;
};

// A write of at most 3 bytes a call, interrupted before every other call.
ssize_t TrickleWrite(int fd, const void* data, size_t size) {
    // The static flag alternates across calls: the first call fails with EINTR, the next writes at
    // most 3 bytes, and so on. WriteWholeFile must therefore retry interrupted calls and loop over
    // short writes.
    static bool interrupt = false;
    interrupt = !interrupt;
    if (interrupt) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 3));
}

ssize_t FailingSecondWrite(int fd, const void* data, size_t size) {
    // Odd-numbered calls write up to 4 bytes and even ones fail with EIO, so the failure comes
    // after part of the file is already on disk.
    static int calls = 0;
    if (++calls % 2 == 0) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 4));
}

TEST_F(WholeFileWrite, ShortAndInterruptedWritesStillWriteEverything) {
    const std::string bytes = "ply\nsome bytes of a body that take many calls\n";
    const std::filesystem::path path = mFolder / "scene.splat";  // the name as given, no extension added
    std::ofstream(path) << std::string(500, 'x');                // a longer old file is truncated
    WriteWholeFile(path, bytes, &TrickleWrite);
    EXPECT_EQ(Read(path), bytes);
}

TEST_F(WholeFileWrite, FailuresNameTheFileAndLeaveNoPartialFile) {
    const std::string bytes(64, 'b');
    const std::filesystem::path missing = mFolder / "missing" / "scene.ply";
    EXPECT_NE(FailureOf(missing, bytes, &::write)
                  .find(fmt::format("Failed to open file \"{}\": No such file or directory", missing.string())),
              std::string::npos);
    // The failed open does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));

    const std::filesystem::path partial = mFolder / "partial.ply";
    EXPECT_NE(
        FailureOf(partial, bytes, &FailingSecondWrite)
            .find(fmt::format("Failed to write file \"{}\": Input/output error", partial.string())),
        std::string::npos);
    // The bytes written before the failure are not left behind as a file.
    EXPECT_FALSE(std::filesystem::exists(partial));
}

// A full device refuses the bytes; the device itself is never removed, even by root.
TEST_F(WholeFileWrite, FullDeviceFailsAndStays) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Writing to /dev/full fails with ENOSPC, and the message names the device path.
    EXPECT_NE(FailureOf("/dev/full", std::string(64, 'b'), &::write)
                  .find("Failed to write file \"/dev/full\": No space left on device"),
              std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat("/dev/full", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
