/*
 * Tests PLYFileReader::ReadFile. The file checks the exact error text for every kind of refused
 * header, for missing files and for short data. It also checks the stride, SH degree and
 * per-property offsets the reader works out, and the body bytes it returns for little- and
 * big-endian files. MessageFor and MessageForHeader write a raw file into splattest::TestFolder
 * and turn a LoadModelException into its plain message, so each case can be compared as one
 * string. Every case writes to the same file.ply, so each write replaces the previous case.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Nimbrel/PLYFileReader.h"
#include "PlyWriter/SplatFile.h"
#include "SplatTestFiles.h"

namespace {

using PLYFileReader::FileData;
using PLYFileReader::LoadModelException;
using splattest::MakeHeader;
using splattest::Replaced;
using splattest::StandardProperties;
using splattest::Without;

// Prefix for headers that parse but do not describe a splat layout. Syntax errors are reported as
// "Unexpected file format." without this prefix.
const std::string kNotSplats = "File doesn't contain gaussian splats. ";

// The reader's plain message for the file, or "" when it is accepted.
std::string MessageFor(const std::filesystem::path& path) {
    // Passing true asks for the body as well, so truncation is caught here too. Any other
    // exception type escapes and fails the calling test.
    try {
        PLYFileReader::ReadFile(path, true);
    } catch (const LoadModelException& error) {
        // Every refusal uses code 1.
        EXPECT_EQ(error.GetCode(), 1);
        // mMessage is the bare text, without the source location that what() adds (see
        // ExceptionTextNamesTheReader).
        return error.mMessage;
    }
    // An empty string means the file was accepted.
    return "";
}

std::string MessageForHeader(const std::filesystem::path& folder, const std::string& header,
                             const std::vector<uint8_t>& body = {}) {
    // The fixed name means each call overwrites the file written by the previous call.
    const auto path = folder / "file.ply";
    plywriter::WriteRawFile(path, header, body);
    return MessageFor(path);
}

// The cases are grouped by the check that fails. Several cases break two rules at once, and the
// expected text pins down which rule the reader reports first.
TEST(PLYFileReader, RefusesEveryHeaderThatIsNotASplatFile) {
    const auto folder = splattest::TestFolder();
    const auto degree0 = StandardProperties(0);
    const auto degree1 = StandardProperties(1);
    std::string withFace = MakeHeader(degree0);
    // Inserting before end_header places a second element, face, after vertex, so the element list
    // reads "vertex", "face".
    withFace.insert(withFace.find("end_header"), "element face 0\nproperty list uchar int vertex_indices\n");
    struct Case {
        std::string mName;
        std::string mHeader;
        std::string mMessage;
    };
    // "count beyond 64 bits" is 2^64, one more than the largest 64-bit count. "x twice" gives four
    // pos names and "x x y" gives three, so only the second reaches the missing-z check. "pos and
    // scale wrong" shows pos is counted before scale. "rest index gap" has nine f_rest names and
    // passes the count check, but f_rest_8 is absent. "missing before non-float" shows a missing
    // property is reported ahead of a wrong type.
    const std::vector<Case> cases = {
        {"ascii", MakeHeader(degree0, 0, "ascii"), "Unexpected file format."},
        {"unknown format", MakeHeader(degree0, 0, "binary_middle_endian"), "Unexpected file format."},
        {"no format line", "ply\nelement vertex 0\nproperty float x\nend_header\n", "Unexpected file format."},
        {"no end_header", "ply\nformat binary_little_endian 1.0\nelement vertex 0\n", "Unexpected file format."},
        {"property before element", "ply\nformat binary_little_endian 1.0\nproperty float x\nend_header\n",
         "Unexpected file format."},
        {"unknown type", MakeHeader(Replaced(degree0, "x", "property half x")), "Unexpected file format."},
        {"missing name", MakeHeader(Replaced(degree0, "x", "property float")), "Unexpected file format."},
        {"negative count", "ply\nformat binary_little_endian 1.0\nelement vertex -1\nend_header\n",
         "Unexpected file format."},
        {"count with letters", "ply\nformat binary_little_endian 1.0\nelement vertex 12abc\nend_header\n",
         "Unexpected file format."},
        {"count beyond 64 bits", "ply\nformat binary_little_endian 1.0\nelement vertex 18446744073709551616\nend_header\n",
         "Unexpected file format."},
        {"no element", "ply\nformat binary_little_endian 1.0\nend_header\n",
         kNotSplats + "Must be only one element with name \"vertex\" but have ."},
        {"vertex and face", withFace,
         kNotSplats + "Must be only one element with name \"vertex\" but have \"vertex\", \"face\"."},
        {"points", "ply\nformat binary_little_endian 1.0\nelement points 0\nproperty float x\nend_header\n",
         kNotSplats + "Must be only one element with name \"vertex\" but have \"points\"."},
        {"list", MakeHeader(Replaced(degree0, "nx", "property list uchar int nx")),
         kNotSplats + "Properties must not be of type list."},
        {"f_rest_45", MakeHeader(Replaced(degree1, "f_rest_8", "property float f_rest_45")),
         kNotSplats + "Unexpected property f_rest_45."},
        {"f_rest_-1", MakeHeader(Replaced(degree1, "f_rest_8", "property float f_rest_-1")),
         kNotSplats + "Unexpected property f_rest_-1."},
        {"f_rest_abc", MakeHeader(Replaced(degree1, "f_rest_8", "property float f_rest_abc")),
         kNotSplats + "Unexpected property f_rest_abc."},
        {"f_rest_ beyond 32 bits", MakeHeader(Replaced(degree1, "f_rest_8", "property float f_rest_99999999999")),
         kNotSplats + "Unexpected property f_rest_99999999999."},
        {"f_dc_3", MakeHeader(Replaced(degree0, "nx", "property float f_dc_3")), kNotSplats + "Unexpected property f_dc_3."},
        {"rot_4", MakeHeader(Replaced(degree0, "nx", "property float rot_4")), kNotSplats + "Unexpected property rot_4."},
        {"scale_3", MakeHeader(Replaced(degree0, "nx", "property float scale_3")), kNotSplats + "Unexpected property scale_3."},
        {"occlusion", MakeHeader(Replaced(degree0, "nx", "property float occlusion")),
         kNotSplats + "Unexpected property occlusion."},
        {"x twice", MakeHeader(Replaced(degree0, "nx", "property float x")),
         kNotSplats + "Required 3 pos components but have 4."},
        {"pos and scale wrong", MakeHeader(Without(Without(degree0, "y"), "scale_1")),
         kNotSplats + "Required 3 pos components but have 2."},
        {"no properties", "ply\nformat binary_little_endian 1.0\nelement vertex 0\nend_header\n",
         kNotSplats + "Required 3 pos components but have 0."},
        {"scale missing", MakeHeader(Without(degree0, "scale_1")), kNotSplats + "Required 3 scale components but have 2."},
        {"rot missing", MakeHeader(Without(degree0, "rot_3")), kNotSplats + "Required 4 rot components but have 3."},
        {"dc missing", MakeHeader(Without(degree0, "f_dc_2")), kNotSplats + "Required 3 dc components but have 2."},
        {"ten rest", MakeHeader(Replaced(degree1, "nx", "property float f_rest_9")),
         kNotSplats + "Unsupported f_rest count of 10"},
        {"no opacity", MakeHeader(Without(degree0, "opacity")), kNotSplats + "Missing property opacity."},
        {"x x y", MakeHeader(Replaced(degree0, "z", "property float x")), kNotSplats + "Missing property z."},
        {"rest index gap", MakeHeader(Replaced(degree1, "f_rest_8", "property float f_rest_9")),
         kNotSplats + "Missing property f_rest_8."},
        {"double opacity", MakeHeader(Replaced(degree0, "opacity", "property double opacity")),
         kNotSplats + "Property opacity must be float."},
        {"uchar rot_3 at the end", MakeHeader(Replaced(degree0, "rot_3", "property uchar rot_3")),
         kNotSplats + "Property rot_3 must be float."},
        {"missing before non-float", MakeHeader(Without(Replaced(degree0, "x", "property int x"), "opacity")),
         kNotSplats + "Missing property opacity."},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure with the case name. EXPECT_EQ keeps the loop running
        // after a mismatch.
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(MessageForHeader(folder, c.mHeader), c.mMessage);
    }
}

TEST(PLYFileReader, RefusesMissingFilesAndShortData) {
    const auto folder = splattest::TestFolder();
    // Failing to open both a missing path and a directory yields the same message.
    EXPECT_EQ(MessageFor(folder / "missing.ply"), "Failed to open the file.");
    EXPECT_EQ(MessageFor(folder), "Failed to open the file.");

    const auto properties = StandardProperties(3);
    // StandardProperties(3) is 62 floats, so one record is 62 × 4 = 248 bytes.
    const std::vector<uint8_t> oneRecord(248, 0);
    EXPECT_EQ(MessageForHeader(folder, MakeHeader(properties, 2), oneRecord),
              "File is truncated. Header declares 2 splats of 248 bytes but the file has 248 bytes of "
              "splat data.");
    // This count is 2^64 − 1, and count × 248 does not fit in 64 bits. The file must still be
    // reported as truncated, with the declared count printed as is, rather than accepted.
    EXPECT_EQ(MessageForHeader(folder, MakeHeader(properties, 18446744073709551615ull), oneRecord),
              "File is truncated. Header declares 18446744073709551615 splats of 248 bytes but the file "
              "has 248 bytes of splat data.");
    // When the declared count matches the data exactly, the file is accepted.
    EXPECT_EQ(MessageForHeader(folder, MakeHeader(properties, 1), oneRecord), "");
}

TEST(PLYFileReader, ExceptionTextNamesTheReader) {
    const auto folder = splattest::TestFolder();
    try {
        // Passing false skips the body, yet a missing file still fails. The file is opened before
        // the body choice matters.
        PLYFileReader::ReadFile(folder / "missing.ply", false);
        FAIL() << "no exception";
    } catch (const tq::Exception& error) {
        EXPECT_EQ(error.GetCode(), 1);
        // what() adds the source file, a line number, the throwing function and the status name
        // kOfxStatFailed to the plain message. Code 1 is reported as that name.
        EXPECT_THAT(std::string(error.what()),
                    ::testing::MatchesRegex("PLYFileReader\\.cpp\\([0-9]+\\): Throw in function ReadFile\\(\\) "
                                            "with message \"Failed to open the file\\.\" and code kOfxStatFailed"));
    }
}

// Offsets are byte positions within one record. StandardProperties puts x, y, z at 0, normals at
// 12 and f_dc at 24. In the 62-property case, 45 rest floats run from 36 to 216, followed by
// opacity 216, scale 220 and rotation 232. With no rest, kRest stays 0 and opacity moves to 36.
TEST(PLYFileReader, FindsStrideDegreeAndOffsets) {
    const auto folder = splattest::TestFolder();
    const auto degree3 = StandardProperties(3);
    auto withDoubleFirst = degree3;
    // A leading double shifts every offset, and the stride, by 8.
    withDoubleFirst.insert(withDoubleFirst.begin(), "property double time");
    auto withUcharFirst = degree3;
    // A leading uchar shifts everything by 1, giving stride 249, so no padding is added.
    withUcharFirst.insert(withUcharFirst.begin(), "property uchar flags");
    auto skipped = StandardProperties(0);
    // The names red and xx are matched to nothing, but their 1 + 4 bytes still advance the
    // offsets: x lands at 5 and the stride is 73.
    skipped.insert(skipped.begin(), {"property uchar red", "property float xx"});
    struct Case {
        std::string mName;
        std::string mHeader;
        uint32_t mStride, mDegree, mX, mDC, mRest, mOpacity, mScale, mRotation;
    };
    std::string commented = MakeHeader(degree3, 0, "binary_little_endian", "\r\n");
    // CRLF line ends, a comment line, an obj_info line and a blank line before the element leave
    // the layout identical to the plain 62-property case.
    commented.insert(commented.find("element"), "comment made by hand\r\nobj_info none\r\n\r\n");
    const std::vector<Case> cases = {
        {"62 properties", MakeHeader(degree3), 248, 3, 0, 24, 36, 216, 220, 232},
        {"no rest", MakeHeader(StandardProperties(0)), 68, 0, 0, 24, 0, 36, 40, 52},
        {"nine rest", MakeHeader(StandardProperties(1)), 104, 1, 0, 24, 36, 72, 76, 88},
        {"double before x", MakeHeader(withDoubleFirst), 256, 3, 8, 32, 44, 224, 228, 240},
        {"uchar before x", MakeHeader(withUcharFirst), 249, 3, 1, 25, 37, 217, 221, 233},
        {"CRLF and comments", commented, 248, 3, 0, 24, 36, 216, 220, 232},
        {"skipped names advance", MakeHeader(skipped), 73, 0, 5, 29, 0, 41, 45, 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const auto path = folder / "file.ply";
        plywriter::WriteRawFile(path, c.mHeader);
        const FileData data = PLYFileReader::ReadFile(path, true);
        EXPECT_EQ(data.mStride, c.mStride);
        EXPECT_EQ(data.mSHDegree, c.mDegree);
        EXPECT_EQ(data.mOffsets[PLYFileReader::kPosition], c.mX);
        EXPECT_EQ(data.mOffsets[PLYFileReader::kDC], c.mDC);
        EXPECT_EQ(data.mOffsets[PLYFileReader::kRest], c.mRest);
        EXPECT_EQ(data.mOffsets[PLYFileReader::kOpacity], c.mOpacity);
        EXPECT_EQ(data.mOffsets[PLYFileReader::kScale], c.mScale);
        EXPECT_EQ(data.mOffsets[PLYFileReader::kRotation], c.mRotation);
    }
}

TEST(PLYFileReader, RestSuffixIsReadAsItsLeadingNumber) {
    const auto folder = splattest::TestFolder();
    const auto path = folder / "file.ply";
    // The text after f_rest_ is read as its leading number, so f_rest_7abc counts as index 7. By
    // contrast, f_rest_abc is refused above.
    plywriter::WriteRawFile(path, MakeHeader(Replaced(StandardProperties(1), "f_rest_7", "property float f_rest_7abc")));
    const FileData data = PLYFileReader::ReadFile(path, false);
    EXPECT_EQ(data.mSHDegree, 1u);
    // The rest block starts after the 12 dc bytes at 24, which is byte 36. Index 7 adds 7 × 4 =
    // 28, giving 64.
    EXPECT_EQ(data.mOffsets[PLYFileReader::kRest + 7], 24u + 12u + 7u * 4u);
}

TEST(PLYFileReader, RepeatedNameIsRecordedAtItsLastPosition) {
    const auto folder = splattest::TestFolder();
    const auto path = folder / "file.ply";
    // The degree-0 record is 68 bytes, so the appended opacity sits at 68. The duplicate name is
    // not refused, unlike a third pos component.
    auto properties = StandardProperties(0);
    properties.push_back("property float opacity");
    plywriter::WriteRawFile(path, MakeHeader(properties));
    EXPECT_EQ(PLYFileReader::ReadFile(path, false).mOffsets[PLYFileReader::kOpacity], 68u);
}

TEST(PLYFileReader, ReadsExactlyTheBodyAndTurnsBigEndianIntoLittle) {
    const auto folder = splattest::TestFolder();
    const auto splats = plywriter::RandomSplats(7).Take(300);
    plywriter::Layout little;
    plywriter::Layout big;
    big.mBigEndian = true;
    plywriter::WriteSplatFile(folder / "little.ply", splats, little);
    plywriter::WriteSplatFile(folder / "big.ply", splats, big);

    const FileData header = PLYFileReader::ReadFile(folder / "little.ply", false);
    // With false, the header fields are filled but no body is read.
    EXPECT_TRUE(header.mData.empty());
    EXPECT_EQ(header.mVertexCount, 300u);
    EXPECT_EQ(header.mStride, 248u);
    EXPECT_EQ(header.mSHDegree, 3u);
    // The last rotation float occupies the final 4 bytes of the 248-byte record.
    EXPECT_EQ(header.mOffsets[PLYFileReader::kRotation + 3], 244u);

    const FileData data = PLYFileReader::ReadFile(folder / "little.ply", true);
    std::vector<uint8_t> body;
    for (const auto& splat : splats) {
        const auto record = plywriter::EncodeRecord(splat, little);
        body.insert(body.end(), record.begin(), record.end());
    }
    EXPECT_EQ(data.mData, body);
    // Both files are read back as the same little-endian bytes, so the big-endian floats are
    // byte-swapped on reading.
    EXPECT_EQ(PLYFileReader::ReadFile(folder / "big.ply", true).mData, body);
}

// A body of several read pieces arrives whole, in order.
TEST(PLYFileReader, ReadsALargeBodyInPieces) {
    const auto folder = splattest::TestFolder();
    // 20000 records × 248 bytes = 4,960,000 bytes.
    const auto splats = plywriter::RandomSplats(8).Take(20000);  // about 5 MB
    plywriter::Layout layout;
    plywriter::WriteSplatFile(folder / "large.ply", splats, layout);
    std::vector<uint8_t> body;
    for (const auto& splat : splats) {
        const auto record = plywriter::EncodeRecord(splat, layout);
        body.insert(body.end(), record.begin(), record.end());
    }
    // EXPECT_TRUE on == avoids gtest printing two five-megabyte vectors when they differ.
    EXPECT_TRUE(PLYFileReader::ReadFile(folder / "large.ply", true).mData == body);
}

}  // namespace
