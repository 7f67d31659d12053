/*
 * Tests the texel codecs that convert between pixel formats and float or integer channel values,
 * along with the scalar half, unorm and sRGB conversions they are built on. Codec looks up a
 * format's codec and turns a missing one into an exception; Encode and Decode wrap one texel at a
 * time. Rounding, clamping, NaN and channel-order rules are covered by table cases and single
 * checks. Exhaustive and dense sweeps then check that row conversions agree bit for bit with the
 * scalar functions, including at every rounding tie.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exec/TexelCodecs.h"
#include "exec/TexelConversions.h"
#include "mtl/Half.h"

namespace {

using mtl::PixelFormat;
using mtl::exec::FindTexelCodec;
using mtl::exec::TexelCodec;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Throws instead of returning null, so a missing codec fails the test rather than dereferencing a
// null pointer.
const TexelCodec& Codec(PixelFormat format) {
    const TexelCodec* codec = FindTexelCodec(format);
    if (codec == nullptr) throw std::runtime_error("no codec");
    return *codec;
}

std::vector<std::uint8_t> Encode(PixelFormat format, glm::vec4 value) {
    const TexelCodec& codec = Codec(format);
    // Sized from the codec, so the expected byte vector also pins bytesPerTexel.
    std::vector<std::uint8_t> bytes(codec.bytesPerTexel);
    codec.writeFloat(&value, reinterpret_cast<std::byte*>(bytes.data()), 1);
    return bytes;
}

glm::vec4 Decode(PixelFormat format, std::vector<std::uint8_t> bytes) {
    glm::vec4 value;
    Codec(format).readFloat(reinterpret_cast<const std::byte*>(bytes.data()), &value, 1);
    return value;
}

template <typename T>
std::vector<std::uint8_t> AsBytes(std::initializer_list<T> values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

struct EncodeCase {
    const char* name;
    PixelFormat format;
    glm::vec4 value;
    std::vector<std::uint8_t> expected;
};

class TexelEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(TexelEncodeTest, StoresTheExpectedBytes) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(Encode(c.format, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TexelEncodeTest,
    ::testing::Values(
        EncodeCase{"Unorm8HalfRoundsToEven", PixelFormat::R8Unorm, {0.5f, 0, 0, 0}, {128}},
        EncodeCase{"Unorm8NaNIsZero", PixelFormat::R8Unorm, {kNaN, 0, 0, 0}, {0}},
        EncodeCase{"Unorm8Clamps", PixelFormat::RGBA8Unorm, {-0.25f, 1.5f, 1.0f, 0.0f}, {0, 255, 255, 0}},
        EncodeCase{"Unorm16HalfRoundsToEven", PixelFormat::R16Unorm, {0.5f, 0, 0, 0}, AsBytes<std::uint16_t>({32768})},
        EncodeCase{"SnormMinusOne", PixelFormat::RGBA8Snorm, {-1.0f, -2.0f, 1.0f, kNaN}, AsBytes<std::int8_t>({-127, -127, 127, 0})},
        EncodeCase{"SnormHalfRoundsToEven", PixelFormat::R8Snorm, {0.5f, 0, 0, 0}, AsBytes<std::int8_t>({64})},
        EncodeCase{"HalfTieToEven", PixelFormat::R16Float, {1.0f + 0x1p-11f, 0, 0, 0}, AsBytes<std::uint16_t>({0x3C00})},
        EncodeCase{"HalfTieToEvenUp", PixelFormat::R16Float, {1.0f + 3 * 0x1p-11f, 0, 0, 0}, AsBytes<std::uint16_t>({0x3C02})},
        EncodeCase{"HalfLargest", PixelFormat::R16Float, {65504.0f, 0, 0, 0}, AsBytes<std::uint16_t>({0x7BFF})},
        EncodeCase{"HalfOverflowIsInfinity", PixelFormat::RG16Float, {65520.0f, -65520.0f, 0, 0}, AsBytes<std::uint16_t>({0x7C00, 0xFC00})},
        EncodeCase{"HalfSubnormals", PixelFormat::RG16Float, {0x1p-24f, 3 * 0x1p-25f, 0, 0}, AsBytes<std::uint16_t>({0x0001, 0x0002})},
        EncodeCase{"HalfBelowSubnormalIsZero", PixelFormat::R16Float, {0x1p-25f, 0, 0, 0}, AsBytes<std::uint16_t>({0x0000})},
        EncodeCase{"SrgbOnColourOnly", PixelFormat::RGBA8Unorm_sRGB, {0.5f, 0.0f, 1.0f, 0.5f}, {188, 0, 255, 128}},
        EncodeCase{"BgraByteOrder", PixelFormat::BGRA8Unorm, {1.0f, 0.5f, 0.0f, 0.25f}, {0, 128, 255, 64}},
        EncodeCase{"BgraSrgb", PixelFormat::BGRA8Unorm_sRGB, {0.5f, 0.0f, 0.0f, 1.0f}, {0, 0, 188, 255}},
        EncodeCase{"A8IsAlpha", PixelFormat::A8Unorm, {0.2f, 0.3f, 0.4f, 1.0f}, {255}},
        EncodeCase{"IntegerByValueSaturates", PixelFormat::RGBA8Uint, {300.0f, -5.0f, 7.9f, kNaN}, {255, 0, 7, 0}},
        EncodeCase{"SignedIntegerSaturates", PixelFormat::RG16Sint, {-40000.0f, -7.9f, 0, 0}, AsBytes<std::int16_t>({-32768, -7})},
        EncodeCase{"DepthStencil", PixelFormat::Depth24Unorm_Stencil8, {1.0f, 3.0f, 0, 0}, {0xFF, 0xFF, 0xFF, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TexelDecode, FollowsTheChannelRules) {
    // Channels the format lacks read as 0, except alpha, which reads as 1.
    EXPECT_EQ(Decode(PixelFormat::R8Unorm, {255}), glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(Decode(PixelFormat::A8Unorm, {255}), glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(Decode(PixelFormat::A8Unorm, {0}), glm::vec4(0, 0, 0, 0));
    EXPECT_EQ(Decode(PixelFormat::RG16Float, AsBytes<std::uint16_t>({0x3C00, 0xC000})), glm::vec4(1, -2, 0, 1));
    EXPECT_EQ(Decode(PixelFormat::BGRA8Unorm, {0, 0, 255, 51}), glm::vec4(1, 0, 0, 0.2f));
    // Both -128 and -127 decode to -1: the lowest stored value clamps.
    EXPECT_EQ(Decode(PixelFormat::R8Snorm, AsBytes<std::int8_t>({-128})).x, -1.0f);
    EXPECT_EQ(Decode(PixelFormat::R16Snorm, AsBytes<std::int16_t>({-32767})).x, -1.0f);
    EXPECT_EQ(Decode(PixelFormat::RGBA8Uint, {200, 1, 2, 3}), glm::vec4(200, 1, 2, 3));
    EXPECT_TRUE(std::isinf(Decode(PixelFormat::R16Float, AsBytes<std::uint16_t>({0x7C00})).x));
    EXPECT_TRUE(std::isnan(Decode(PixelFormat::R16Float, AsBytes<std::uint16_t>({0x7E00})).x));
    EXPECT_NEAR(Decode(PixelFormat::RGBA8Unorm_sRGB, {188, 0, 0, 188}).x, 0.5f, 0.003f);
    // The sRGB curve decodes colour only; alpha is plain unorm, 188/255.
    EXPECT_FLOAT_EQ(Decode(PixelFormat::RGBA8Unorm_sRGB, {188, 0, 0, 188}).w, 188.0f / 255.0f);
}

TEST(TexelDecode, UnormAndHalfRoundTripEveryStoredValue) {
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const std::uint16_t stored = static_cast<std::uint16_t>(v);
        const float half = mtl::exec::HalfToFloat(stored);
        // NaN halves are left out of the round trip; every other half pattern must come back
        // unchanged.
        if (!std::isnan(half)) ASSERT_EQ(mtl::exec::FloatToHalf(half), stored) << v;
        ASSERT_EQ(mtl::exec::FloatToUnorm<16>(mtl::exec::UnormToFloat<16>(v)), v);
    }
    for (std::uint32_t v = 0; v < 256; ++v) {
        // Each 8-bit sRGB code must survive decode and re-encode.
        EXPECT_EQ(Encode(PixelFormat::RGBA8Unorm_sRGB, Decode(PixelFormat::RGBA8Unorm_sRGB, {std::uint8_t(v), 0, 0, 0}))[0], v);
    }
}

TEST(TexelDecode, UnormIsTheQuotientRoundedToFloatForEveryStoredValue) {
    for (std::uint32_t v = 0; v < 65536; ++v) {
        // The reference divides in double and rounds once to float, so the codec must give the
        // correctly rounded quotient.
        ASSERT_EQ(mtl::exec::UnormToFloat<16>(v), static_cast<float>(v / 65535.0)) << v;
        if (v < 256) ASSERT_EQ(mtl::exec::UnormToFloat<8>(v), static_cast<float>(v / 255.0)) << v;
    }
}

// Half rows convert blocks of finite values with the processor's instructions and the rest one
// by one: every value must come out with the bits of the scalar conversion, wherever it sits.
TEST(HalfRows, MatchTheScalarConversionsBitForBit) {
    // The multiplier 40503 is odd, so i * 40503 mod 65536 visits every half once in scrambled
    // order. The last 5 entries repeat the start as a short tail.
    std::vector<std::uint16_t> halves(65536 + 5);  // every half, then a tail shorter than a block
    for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<std::uint16_t>(i * 40503u);
    std::vector<float> floats(halves.size());
    mtl::HalvesToFloats(halves.data(), floats.data(), halves.size());
    for (std::size_t i = 0; i < halves.size(); ++i) {
        ASSERT_EQ(mtl::exec::FloatBits(floats[i]), mtl::exec::FloatBits(mtl::HalfToFloat(halves[i]))) << halves[i];
    }

    std::vector<float> values;
    // Samples float bit patterns at a fixed stride across both signs, reaching infinities and
    // NaNs.
    for (std::uint32_t bits = 0; bits < 0xFFFFF000u; bits += 4099) values.push_back(mtl::exec::BitsToFloat(bits));
    for (std::uint32_t h = 0; h < 0x7C00; ++h) {  // around every tie between neighbouring halves
        // The midpoint of the float bit patterns of two neighbouring halves. It and the patterns
        // one step either side, in both signs, test rounding at the tie.
        const std::uint32_t tie = (mtl::exec::FloatBits(mtl::HalfToFloat(std::uint16_t(h))) +
                                   mtl::exec::FloatBits(mtl::HalfToFloat(std::uint16_t(h + 1)))) / 2;
        for (std::uint32_t bits : {tie - 1, tie, tie + 1}) {
            values.push_back(mtl::exec::BitsToFloat(bits));
            values.push_back(-mtl::exec::BitsToFloat(bits));
        }
    }
    values.push_back(mtl::exec::BitsToFloat(0x7F800001u));  // a signalling NaN
    std::vector<std::uint16_t> stored(values.size());
    mtl::FloatsToHalves(values.data(), stored.data(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(stored[i], mtl::FloatToHalf(values[i])) << std::hex << mtl::exec::FloatBits(values[i]);
    }
}

// RGBA8Unorm rows are converted four channels at once: each must match the scalar rule.
TEST(TexelEncode, Rgba8UnormMatchesTheScalarRuleEverywhere) {
    std::vector<float> channels;
    for (std::uint32_t bits = 0; bits < 0xFFFFF000u; bits += 4099) channels.push_back(mtl::exec::BitsToFloat(bits));
    for (std::uint32_t k = 0; k < 256; ++k) {  // around every tie between two codes
        const std::uint32_t tie = mtl::exec::FloatBits((k + 0.5f) / 255.0f);
        for (std::uint32_t bits : {tie - 1, tie, tie + 1}) channels.push_back(mtl::exec::BitsToFloat(bits));
    }
    for (float value : {kNaN, -kNaN, -0.0f, std::numeric_limits<float>::infinity(), 1.0f}) channels.push_back(value);
    // Pads to whole texels with 0.5, so writeFloat receives complete vec4 values. Byte i of the
    // output then holds channel i.
    channels.resize((channels.size() + 3) / 4 * 4, 0.5f);
    std::vector<std::byte> texels(channels.size());
    Codec(PixelFormat::RGBA8Unorm).writeFloat(reinterpret_cast<const glm::vec4*>(channels.data()), texels.data(),
                                              channels.size() / 4);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        ASSERT_EQ(std::to_integer<std::uint32_t>(texels[i]), mtl::exec::FloatToUnorm<8>(channels[i])) << channels[i];
    }
}

TEST(TexelEncode, SrgbMatchesTheTransferFunctionEverywhere) {
    // The scalar reference applies the sRGB transfer function, then unorm rounding.
    const auto reference = [](float v) { return mtl::exec::FloatToUnorm<8>(mtl::exec::LinearToSrgb(v)); };
    const auto check = [&](std::uint32_t bits) {
        const float value = mtl::exec::BitsToFloat(bits);
        ASSERT_EQ(Encode(PixelFormat::R8Unorm_sRGB, {value, 0, 0, 0})[0], reference(value)) << value;
    };
    // A coarse sweep from +0 up to just above 1.0.
    for (std::uint32_t bits = 0; bits <= mtl::exec::FloatBits(1.0f) + 64; bits += 4099) check(bits);
    for (int code = 1; code < 256; ++code) {  // around every step between two codes
        // The linear value where the encoded code steps from code-1 to code; the 64 patterns
        // either side of it are checked one by one.
        const std::uint32_t step = mtl::exec::FloatBits(mtl::exec::SrgbToLinear((code - 0.5f) / 255.0f));
        for (std::uint32_t bits = step - 64; bits <= step + 64; ++bits) check(bits);
    }
    for (float value : {-1.0f, 0.0f, 1.0f, 2.0f, kNaN, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(Encode(PixelFormat::R8Unorm_sRGB, {value, 0, 0, 0})[0], reference(value)) << value;
    }
}

TEST(TexelIntegerAccess, IsExactAndSaturatesNarrowChannels) {
    const TexelCodec& wide = Codec(PixelFormat::RGBA32Uint);
    // 16777217 is 2^24 + 1, which a float cannot hold, so reading it back exactly shows that
    // integer access does not pass through float.
    const glm::ivec4 bits(-1, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000001u), 16777217);
    std::array<std::byte, 16> texel{};
    wide.writeInt(&bits, texel.data(), 1);
    glm::ivec4 read;
    wide.readInt(texel.data(), &read, 1);
    EXPECT_EQ(read, bits);
    std::uint32_t stored[4];
    std::memcpy(stored, texel.data(), 16);
    // -1 is kept as the 32-bit pattern 0xFFFFFFFF.
    EXPECT_EQ(stored[0], 0xFFFFFFFFu);

    const TexelCodec& narrow = Codec(PixelFormat::RGBA8Sint);
    const glm::ivec4 values(-200, 200, -5, 127);
    narrow.writeInt(&values, texel.data(), 1);
    narrow.readInt(texel.data(), &read, 1);
    // Eight-bit signed channels saturate: -200 stores as -128 and 200 as 127, while in-range
    // values stay exact.
    EXPECT_EQ(read, glm::ivec4(-128, 127, -5, 127));
}

TEST(TexelCodecTable, CoversTheDeviceLayerFormatsWithTheirSizes) {
    const std::pair<PixelFormat, std::uint32_t> formats[] = {
        {PixelFormat::RGBA32Float, 16}, {PixelFormat::RGBA32Uint, 16}, {PixelFormat::RGBA32Sint, 16},
        {PixelFormat::RGBA16Float, 8},  {PixelFormat::RGBA16Unorm, 8}, {PixelFormat::RGBA16Uint, 8},
        {PixelFormat::RGBA16Snorm, 8},  {PixelFormat::RGBA16Sint, 8},  {PixelFormat::RG32Float, 8},
        {PixelFormat::RG32Uint, 8},     {PixelFormat::RG32Sint, 8},    {PixelFormat::RGBA8Unorm, 4},
        {PixelFormat::RGBA8Unorm_sRGB, 4}, {PixelFormat::RGBA8Uint, 4}, {PixelFormat::RGBA8Snorm, 4},
        {PixelFormat::RGBA8Sint, 4},    {PixelFormat::RG16Float, 4},   {PixelFormat::RG16Unorm, 4},
        {PixelFormat::RG16Uint, 4},     {PixelFormat::RG16Snorm, 4},   {PixelFormat::RG16Sint, 4},
        {PixelFormat::Depth32Float, 4}, {PixelFormat::R32Float, 4},    {PixelFormat::R32Uint, 4},
        {PixelFormat::R32Sint, 4},      {PixelFormat::Depth24Unorm_Stencil8, 4}, {PixelFormat::X24_Stencil8, 4},
        {PixelFormat::R16Float, 2},     {PixelFormat::Depth16Unorm, 2}, {PixelFormat::R16Unorm, 2},
        {PixelFormat::R16Uint, 2},      {PixelFormat::R16Snorm, 2},    {PixelFormat::R16Sint, 2},
        {PixelFormat::R8Unorm, 1},      {PixelFormat::R8Unorm_sRGB, 1}, {PixelFormat::R8Uint, 1},
        {PixelFormat::R8Snorm, 1},      {PixelFormat::R8Sint, 1},      {PixelFormat::A8Unorm, 1},
        {PixelFormat::BGRA8Unorm, 4},   {PixelFormat::BGRA8Unorm_sRGB, 4},
    };
    for (const auto& [format, bytes] : formats) {
        const TexelCodec* codec = FindTexelCodec(format);
        ASSERT_NE(codec, nullptr) << static_cast<int>(format);
        EXPECT_EQ(codec->bytesPerTexel, bytes) << static_cast<int>(format);
    }
    // Invalid has no codec, and FindTexelCodec returns null for it.
    EXPECT_EQ(FindTexelCodec(PixelFormat::Invalid), nullptr);
}

TEST(TexelCodecRows, ConvertEveryTexelOfARow) {
    const TexelCodec& codec = Codec(PixelFormat::RGBA16Float);
    // 37 texels, an odd count, so a row cannot be handled only in whole blocks.
    std::vector<glm::vec4> values(37);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = glm::vec4(float(i), -float(i), 0.5f, 1.0f);
    std::vector<std::byte> texels(values.size() * codec.bytesPerTexel);
    codec.writeFloat(values.data(), texels.data(), values.size());
    std::vector<glm::vec4> read(values.size());
    codec.readFloat(texels.data(), read.data(), read.size());
    // Every value (integers up to 36, 0.5 and 1) is exact in half, so the round trip must compare
    // equal.
    EXPECT_EQ(read, values);
}

}  // namespace
