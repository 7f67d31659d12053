/*
 * Tests the plug-in state buffer: a zeroed 184-byte header followed by parts that packers append
 * and whose offset and size the header records. Unpackers read those locations back as raw parts,
 * light arrays or JSON. The header's camera and lights fields also have a JSON dump form.
 * PackedParameters then reads one part as a table of named records and checks every offset and
 * size against the part's bounds before use.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/PluginState.h"

namespace {

using Type = tq::PluginStatePart::Type;
using nlohmann::json;

// Goes through memcpy so that offsets which are not aligned for T, such as those inside a part,
// can be read.
template <typename T>
T ReadAt(const uint8_t* bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// Each call opens its own packer, so appending the same type twice writes a second copy after the
// first, as PartWrittenTwicePointsAtTheSecondCopy shows.
void Append(tq::PluginState& state, Type type, const std::string& bytes) {
    tq::PluginStatePacker packer(state, type);
    packer.GetState().AppendBytes(bytes.data(), bytes.size());
}

// Every field derives from the seed, so lights built from different seeds differ byte for byte,
// and a misplaced light shows up in memcmp.
tq::LightInfo MakeLight(float seed) {
    tq::LightInfo light;
    light.mColor = {seed, seed + 1, seed + 2, seed + 3};
    light.mType = tq::LightType::Spot;
    light.mIntensity = seed * 10;
    light.mFalloffType = tq::LightFalloff::Smooth;
    light.mQuadraticAttenuation = seed / 2;
    return light;
}

// Gives the test the message text to search. A call that does not throw yields "no exception",
// which none of the searched substrings contain.
std::string ExceptionText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

// An unwritten part reads as offset 0 and size 0. Its data therefore points at the start of the
// state, the lights come back as {nullptr, 0}, and the JSON parts read as null.
TEST(PluginState, FreshStateIsAZeroHeaderWithEmptyParts) {
    tq::PluginState state;
    ASSERT_EQ(state.GetSize(), 184u);
    EXPECT_EQ(std::vector<uint8_t>(state.GetPtr(), state.GetPtr() + 184), std::vector<uint8_t>(184, 0));
    const auto unpacker = state.MakeUnpacker();
    const tq::PluginStatePart lights = unpacker.MakePart(Type::Lights);
    EXPECT_EQ(lights.mData, state.GetPtr());
    EXPECT_EQ(lights.mSize, 0u);
    EXPECT_EQ(unpacker.GetLights(), (std::pair<const tq::LightInfo*, uint64_t>{nullptr, 0}));
    EXPECT_TRUE(unpacker.GetDrawJson().is_null());
    EXPECT_TRUE(unpacker.GetPreDrawJson().is_null());
}

// Only types 1 to 5 have a slot in the header table, so 0 and 6 fail both for reading and for
// packing. The failed packer adds no bytes, so the size stays 184.
TEST(PluginState, PartTypesOutsideTheTableFail) {
    tq::PluginState state;
    for (const uint32_t type : {0u, 6u}) {
        const std::string text = ExceptionText([&] { state.MakeUnpacker().MakePart(static_cast<Type>(type)); });
        EXPECT_NE(text.find("GetOffsetSize() with message \"Unexpected plugin state part type of " +
                            std::to_string(type) + "\" and code kOfxStatFailed"),
                  std::string::npos)
            << text;
        EXPECT_THROW(state.MakePacker(static_cast<Type>(type)), tq::Exception);
    }
    EXPECT_EQ(state.GetSize(), 184u);
}

// Three lights take 264 bytes, so each LightInfo is 88 bytes. The lights sit at 184 to 448, the
// Draw part "{}" at 448 with size 2, and the binary part at 450 with 1 MiB.
TEST(PluginState, HeaderAfterLightsDrawAndAGrowingBinaryPart) {
    tq::PluginState state;
    const std::vector<tq::LightInfo> lights = {MakeLight(1), MakeLight(2), MakeLight(3)};
    {
        auto packer = state.MakePacker(Type::Lights);
        packer.GetState().AppendBytes(lights.data(), lights.size() * sizeof(tq::LightInfo));
    }
    Append(state, Type::Draw, "{}");
    // Taken before the binary packer opens, so it is the end of the Draw part and must become the
    // binary part's recorded offset.
    const uint64_t binaryOffset = state.GetSize();
    {
        // 1 MiB in small steps moves the buffer many times; the packer must re-read the header.
        auto packer = state.MakePacker(Type::DrawBinary);
        // 1024 growths of 1024 bytes each. Only the first byte of each chunk is written, with i
        // truncated to a byte, so chunk 1023 holds 255.
        for (int i = 0; i < 1024; ++i) {
            uint8_t* chunk = packer.GetState().IncreaseLengthBy(1024);
            chunk[0] = static_cast<uint8_t>(i);
        }
    }

    // Golden header: locations of parts 1..5, the rest zero.
    std::vector<uint8_t> expected(184, 0);
    // The five {offset, size} pairs take 80 bytes from byte 104 up to the end of the header. The
    // two zero pairs are the parts never written here.
    const uint64_t locations[5][2] = {{184, 264}, {0, 0}, {0, 0}, {448, 2}, {binaryOffset, 1u << 20}};
    std::memcpy(expected.data() + 104, locations, sizeof(locations));
    EXPECT_EQ(std::vector<uint8_t>(state.GetPtr(), state.GetPtr() + 184), expected);
    EXPECT_EQ(binaryOffset, 450u);
    EXPECT_EQ(state.GetSize(), 450u + (1u << 20));

    const auto unpacker = state.MakeUnpacker();
    const auto [firstLight, count] = unpacker.GetLights();
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::memcmp(firstLight, lights.data(), 264), 0);
    // Light index 2 starts at 184 + 2 × 88 = 360 in the state, and its mType sits 48 bytes further
    // on. The test expects Spot to read back as 1.
    EXPECT_EQ(ReadAt<int32_t>(state.GetPtr(), 184 + 2 * 88 + 48), 1);  // light 2's mType at byte 224 of the part
    EXPECT_EQ(unpacker.GetDrawJson(), json::object());
    const tq::PluginStatePart binary = unpacker.MakePart(Type::DrawBinary);
    EXPECT_EQ(binary.mData[1023 * 1024], 1023 % 256);
    EXPECT_EQ(unpacker.MakePart(Type::PackedParameters).mSize, 0u);
}

// "[1]" fills 184 to 187, and the second write lands at 187 to 192. The header now points at the
// second copy, and the first copy's three bytes stay in the buffer, which gives a size of 192.
TEST(PluginState, PartWrittenTwicePointsAtTheSecondCopy) {
    tq::PluginState state;
    Append(state, Type::PreDraw, "[1]");
    Append(state, Type::PreDraw, "[2,3]");
    const tq::PluginStatePart part = state.MakeUnpacker().MakePart(Type::PreDraw);
    EXPECT_EQ(part.mData - state.GetPtr(), 187);
    EXPECT_EQ(state.MakeUnpacker().GetPreDrawJson(), json::parse("[2,3]"));
    EXPECT_EQ(state.GetSize(), 192u);
}

// The parse failure reaches the caller as nlohmann's parse_error, not as a tq::Exception.
TEST(PluginState, DrawPartThatIsNotJsonFailsWithTheParseError) {
    tq::PluginState state;
    Append(state, Type::Draw, "{oops");
    EXPECT_THROW(state.MakeUnpacker().GetDrawJson(), json::parse_error);
}

// The header is written by copying raw bytes over the state's first bytes before any part is
// appended. The dump turns CameraType and mType into names, keeps UseNukeParameters and omits the
// aperture keys. DrawBinary becomes nlohmann's binary form with a null subtype.
TEST(PluginState, JsonFormOfTheState) {
    tq::PluginState state;
    tq::PluginStateData header{};
    header.mNeedCamera = 1;
    header.mCamera.mView = glm::mat4(2.0f);
    header.mCamera.mCameraType = tq::CameraType::Perspective;
    header.mCamera.mFocalLength = 35.0f;
    header.mCamera.mNear = 0.5f;
    header.mCamera.mFar = 100.0f;
    header.mNeedLights = 1;
    std::memcpy(state.GetPtr(), &header, sizeof(header));
    {
        auto packer = state.MakePacker(Type::Lights);
        const tq::LightInfo light = MakeLight(1);
        packer.GetState().AppendBytes(&light, sizeof(light));
    }
    Append(state, Type::Draw, R"({"Model1":[47]})");
    Append(state, Type::DrawBinary, std::string("\x01\x02\xff", 3));

    const json dump = state.MakeUnpacker().DumpJsonWithoutPackedParameters();
    EXPECT_EQ(dump["NeedCamera"], true);
    EXPECT_EQ(dump["Camera"]["CameraType"], "Perspective");
    EXPECT_EQ(dump["Camera"]["View"][0], 2.0);
    EXPECT_EQ(dump["Camera"]["View"][1], 0.0);
    EXPECT_EQ(dump["Camera"]["UseNukeParameters"], 0u);
    EXPECT_FALSE(dump["Camera"].contains("HorizontalAperture"));
    EXPECT_EQ(dump["Lights"].size(), 1u);
    EXPECT_EQ(dump["Lights"][0]["mType"], "Spot");
    EXPECT_TRUE(dump["PreDraw"].is_null());
    EXPECT_EQ(dump["Draw"]["Model1"][0], 47);
    EXPECT_EQ(dump["DrawBinary"].dump(), R"({"bytes":[1,2,255],"subtype":null})");

    // Only the fields before mReserved are copied, so the header bytes from mReserved onward keep
    // what the packers wrote. With both flags cleared, the dump drops Camera and Lights even
    // though a lights part is still recorded.
    header.mNeedCamera = 0;
    header.mNeedLights = 0;
    std::memcpy(state.GetPtr(), &header, offsetof(tq::PluginStateData, mReserved));
    const json bare = state.MakeUnpacker().DumpJsonWithoutPackedParameters();
    EXPECT_EQ(bare["NeedCamera"], false);
    EXPECT_FALSE(bare.contains("Camera"));
    EXPECT_FALSE(bare.contains("Lights"));
}

// The aperture keys appear only when mUseNukeParameters is set. They are compared with the floats
// widened to double, because the header stores them as float.
TEST(PluginState, NukeApertureKeysOnlyWithNukeParameters) {
    tq::PluginState state;
    tq::PluginStateData header{};
    header.mNeedCamera = 1;
    header.mCamera.mUseNukeParameters = 1;
    header.mCamera.mNuke = {24.576f, 18.672f};
    std::memcpy(state.GetPtr(), &header, sizeof(header));
    const json camera = state.MakeUnpacker().DumpJsonWithoutPackedParameters()["Camera"];
    EXPECT_EQ(camera["HorizontalAperture"], static_cast<double>(24.576f));
    EXPECT_EQ(camera["VerticalAperture"], static_cast<double>(18.672f));
}

// Builds a packed-parameters part by hand: records {name offset, name length, data offset, size}.
struct PartBuilder {
    // Four uint64 fields, 32 bytes, which is the record stride that Build and the reader assume.
    struct Record {
        uint64_t nameOffset, nameLength, dataOffset, dataSize;
    };

    // The layout is an 8-byte count, then the records, then the tail. Offsets are counted from the
    // start of the part, so the tail begins at 8 + 32 × count: byte 40 for one record and byte 104
    // for three.
    std::string Build() const {
        std::string bytes(8 + 32 * records.size(), '\0');
        const uint64_t count = records.size();
        std::memcpy(bytes.data(), &count, 8);
        std::memcpy(bytes.data() + 8, records.data(), 32 * records.size());
        return bytes + tail;
    }

    std::vector<Record> records;
    std::string tail;
};

// Only points into the string's buffer, so the string must outlive the part and anything read from
// it.
tq::PluginStatePart PartOf(const std::string& bytes) {
    return tq::PluginStatePart{Type::PackedParameters, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

TEST(PackedParameters, ReadsRecordsWithDuplicatesAndUnalignedData) {
    // Names "AB", "C", "AB" at 104..108, data of 5, 3 and 2 bytes after them (odd offsets).
    PartBuilder builder;
    // Names at 104 (AB), 106 (C) and 107 (AB), then data at 109 (5 bytes), 114 (3 bytes) and 117
    // (2 bytes), ending at 119.
    builder.records = {{104, 2, 109, 5}, {106, 1, 114, 3}, {107, 2, 117, 2}};
    builder.tail = "ABCAB" + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
    const std::string bytes = builder.Build();
    ASSERT_EQ(bytes.size(), 119u);

    const tq::PackedParameters packed(PartOf(bytes));
    EXPECT_EQ(packed.GetStructNames(), (std::vector<std::string_view>{"AB", "C", "AB"}));
    const auto& first = packed.GetStructInfoByName("AB");
    EXPECT_EQ(first.mData, reinterpret_cast<const uint8_t*>(bytes.data()) + 109);
    EXPECT_EQ(first.mSize, 5u);
    // A lookup by name returns the first record with that name, so index 2's duplicate "AB"
    // resolves to index 0's data at 109.
    EXPECT_EQ(packed.GetStructInfo(2).mData, first.mData);  // the duplicate name maps to the first
    EXPECT_EQ(packed.GetStructInfo(1).mSize, 3u);
    EXPECT_THROW(packed.GetStructInfo(-1), std::out_of_range);
    EXPECT_THROW(packed.GetStructInfo(3), std::out_of_range);
}

// A null part of size 0 and a part whose count is zero both give an empty table, not an error.
TEST(PackedParameters, EmptyPartHoldsNoStructures) {
    const tq::PackedParameters packed(tq::PluginStatePart{Type::PackedParameters, nullptr, 0});
    EXPECT_TRUE(packed.GetStructNames().empty());
    const std::string countZero(8, '\0');
    EXPECT_TRUE(tq::PackedParameters(PartOf(countZero)).GetStructNames().empty());
}

// Every case must fail in the constructor with the same message. With one record the tail starts
// at 40, and "x" makes the part 41 bytes long. So a 2-byte name at 40, or 1 byte of data at 41,
// ends at 42, past the end.
TEST(PackedParameters, MalformedPartsFail) {
    const uint64_t huge = ~uint64_t{0};
    std::vector<std::string> parts;
    parts.push_back(std::string(5, '\0'));                                   // shorter than the count
    parts.push_back(PartBuilder{{{40, 1, 41, 0}}, "x"}.Build().substr(0, 39));  // record cut short
    parts.push_back(PartBuilder{{{40, 2, 41, 0}}, "x"}.Build());              // name past the end
    parts.push_back(PartBuilder{{{40, 1, 41, 1}}, "x"}.Build());              // data past the end
    parts.push_back(PartBuilder{{{40, 1, huge, 2}}, "x"}.Build());            // offset + size wraps
    parts.push_back(PartBuilder{{{huge, 1, 40, 1}}, "x"}.Build());
    std::string hugeCount(8, '\xff');                                         // count * 32 wraps
    parts.push_back(hugeCount + std::string(32, '\0'));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string text = ExceptionText([&] { tq::PackedParameters packed(PartOf(parts[i])); });
        EXPECT_NE(text.find("\"Failed to unpack the packed parameters.\" and code kOfxStatFailed"), std::string::npos)
            << i << ": " << text;
    }
}

// CheckStructSize takes the expected size first: an actual size equal to it or larger passes, and
// a smaller one fails with both sizes in the message.
TEST(PackedParameters, MissingNameAndShortStructureFail) {
    const std::string empty;
    const tq::PackedParameters packed(PartOf(empty));
    EXPECT_NE(ExceptionText([&] { packed.GetStructInfoByName("CommonCpp"); })
                  .find("\"Packed parameters structure \"CommonCpp\" not found\""),
              std::string::npos);
    EXPECT_NO_THROW(tq::PackedParameters::CheckStructSize(256, 256));
    EXPECT_NO_THROW(tq::PackedParameters::CheckStructSize(256, 512));
    EXPECT_NE(ExceptionText([] { tq::PackedParameters::CheckStructSize(256, 128); })
                  .find("\"Unexpected packed structure size of 128 instead of 256\""),
              std::string::npos);
}

// A Draw part comes first, so the packed part starts at 188 and not at the header's end. The
// record's offsets (name at 40, data at 49) stay relative to the part. The data bytes start with
// 0x2a, which the test reads as the int32 42.
TEST(PackedParameters, ReadsThePartOfAState) {
    PartBuilder builder;
    builder.records = {{40, 9, 49, 4}};
    builder.tail = std::string("CommonCpp") + std::string("\x2a\0\0\0", 4);
    tq::PluginState state;
    Append(state, Type::Draw, "null");
    Append(state, Type::PackedParameters, builder.Build());
    const tq::PackedParameters packed(state.MakeUnpacker().MakePart(Type::PackedParameters));
    const auto& common = packed.GetStructInfoByName("CommonCpp");
    EXPECT_EQ(ReadAt<int32_t>(common.mData, 0), 42);
}

}  // namespace
