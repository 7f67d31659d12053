// Encodes random splat files and decodes them with the reference decoder: every quantity comes
// back within the quantisation step of its format.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "PlyWriter/SplatFile.h"
#include "SplatReference/ReferenceDecoder.h"
#include "EncodedAsset.h"
#include "SplatTestFiles.h"

namespace {

namespace gsa = GaussianSplatAsset;
using GaussianSplatAssetCreator::Settings;

// What the decoder should give back for a file's splat.
struct Expected {
    // Expected values are in the asset's splat order, compared one to one with the decoded splat
    // at the same index.
    glm::vec3 mPosition;
    glm::vec3 mScaleRoot;  // eighth root of the linear scale
    glm::vec4 mColor;      // band-0 colour and encoded opacity
    // 15 rest coefficients cover degree 3, (3+1)^2 - 1; lower degrees use only the first
    // (degree+1)^2 - 1.
    std::array<glm::vec3, 15> mSH;
    glm::vec4 mRotation;   // unit (x, y, z, w)
};

// Turns a file splat into decoder units: the scale is exponentiated and then its eighth root
// taken; band-0 colour is scaled and offset by 0.5; opacity goes through a sigmoid and then 2d|d|
// + 0.5 with d = sigmoid - 0.5. For example, opacity 0 gives sigmoid 0.5, d 0 and 0.5, while a
// very large opacity gives d near 0.5 and 2·0.5·0.5 + 0.5 = 1.
Expected ExpectedOf(const plywriter::Splat& s) {
    Expected e;
    e.mPosition = s.mPosition;
    // Worked in double. A file scale of 0 gives exp 1 and root 1.
    for (int a = 0; a < 3; ++a) e.mScaleRoot[a] = static_cast<float>(std::pow(std::exp(double(s.mScale[a])), 0.125));
    for (int c = 0; c < 3; ++c) e.mColor[c] = s.mDC[c] * 0.2820948f + 0.5f;
    const double sigmoid = 1.0 / (1.0 + std::exp(-double(s.mOpacity)));
    const double d = sigmoid - 0.5;
    e.mColor[3] = static_cast<float>(2.0 * d * std::abs(d) + 0.5);
    e.mSH = s.mRest;
    const glm::vec4 r = s.mRotation;
    // The file stores w first, so components 1..3 become x, y, z and component 0 becomes w before
    // normalising.
    e.mRotation = glm::normalize(glm::vec4(r[1], r[2], r[3], r[0]));
    return e;
}

// The file indices in the asset's order: Morton code of the quantised position, then index.
std::vector<uint64_t> MortonOrderOf(const std::vector<plywriter::Splat>& splats) {
    // The bounds start inverted, so the first splat sets both.
    glm::vec3 low(std::numeric_limits<float>::max()), high(-std::numeric_limits<float>::max());
    for (const auto& s : splats) {
        low = glm::min(low, s.mPosition);
        high = glm::max(high, s.mPosition);
    }
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    for (uint64_t i = 0; i < splats.size(); ++i) {
        uint64_t code = 0;
        for (int a = 0; a < 3; ++a) {
            const float extent = high[a] - low[a];
            // Quantises each axis to 21 bits over the file's bounds: low maps to 0 and high to
            // 2097151 (2^21 - 1). An axis with zero extent, as with a single splat, gives 0 for
            // every splat.
            const uint32_t q = extent > 0 ? static_cast<uint32_t>((splats[i].mPosition[a] - low[a]) * (1.0f / extent) * 2097151.0f) : 0;
            // Bit b of axis a goes to code bit 3b + a, x lowest. For example, q = (1, 0, 0) gives
            // 1, (0, 1, 0) gives 2, and x bit 1 gives 8.
            for (int bit = 0; bit < 21; ++bit) code |= uint64_t((q >> bit) & 1u) << (3 * bit + a);
        }
        keys.emplace_back(code, i);
    }
    // Pairs sort by code first, so splats with equal codes keep file-index order.
    std::sort(keys.begin(), keys.end());
    std::vector<uint64_t> order;
    for (const auto& key : keys) order.push_back(key.second);
    return order;
}

// Quantisation steps per component: 1/(2^b - 1) for b-bit fields, a half's relative step for
// halves, float rounding for floats.
constexpr float kHalfStep = 1.0f / 1024.0f;
// Allows float rounding; it is also scaled by the values' magnitudes in Span::Tolerance.
constexpr float kFloatStep = 1e-6f;

// b-bit fields give 1/(2^b - 1) per component. For example, 11_10_11 gives 1/2047, 1/1023 and
// 1/2047.
glm::vec3 VectorSteps(gsa::VectorFormat format) {
    switch (format) {
        case gsa::VectorFormat::F32x3: return glm::vec3(kFloatStep);
        case gsa::VectorFormat::UNorm16x3: return glm::vec3(1.0f / 65535.0f);
        case gsa::VectorFormat::UNorm11_10_11: return {1.0f / 2047.0f, 1.0f / 1023.0f, 1.0f / 2047.0f};
        case gsa::VectorFormat::UNorm6_5_5: return {1.0f / 63.0f, 1.0f / 31.0f, 1.0f / 31.0f};
    }
    // Reached only for a value outside the listed cases. A zero step leaves only the float
    // allowance.
    return glm::vec3(0.0f);
}

// RGBA_F32 uses float rounding, RGBA_F16 the half step, and every other format an 8-bit step.
float ColorStep(gsa::ColorFormat format) {
    return format == gsa::ColorFormat::RGBA_F32 ? kFloatStep
           : format == gsa::ColorFormat::RGBA_F16 ? kHalfStep : 1.0f / 255.0f;
}

glm::vec3 SHSteps(gsa::SHFormat format) {
    switch (format) {
        case gsa::SHFormat::F16: return glm::vec3(kHalfStep);
        case gsa::SHFormat::UNorm11_10_11: return {1.0f / 2047.0f, 1.0f / 1023.0f, 1.0f / 2047.0f};
        case gsa::SHFormat::UNorm5_6_5: return {1.0f / 31.0f, 1.0f / 63.0f, 1.0f / 31.0f};
        // F32 falls here with a zero step, but CheckRoundTrip compares F32 coefficients exactly
        // and never uses it.
        default: return glm::vec3(0.0f);
    }
}

// Rounding error of a value stored as a half: relative |v|/1024, plus 2^-24 so that a zero end
// still gets a nonzero allowance.
float HalfTruncation(float v) { return std::abs(v) * kHalfStep + 0x1.0p-24f; }

// A chunk's range of one quantity, widened as the encoder does.
struct Span {
    // Starts inverted so the first Add sets both ends.
    float mMin = std::numeric_limits<float>::max();
    float mMax = -std::numeric_limits<float>::max();
    void Add(float v) { mMin = std::min(mMin, v); mMax = std::max(mMax, v); }
    // The range is never below 0.00001. A chunk whose values are all 2 has range 0.00001, not 0.
    float Range() const { return std::max(mMax, mMin + 0.00001f) - mMin; }
    // Tolerance is step × range for the value normalised within the chunk. halfEnds adds the half
    // rounding of the range's two ends, and the last term adds float rounding scaled by the ends'
    // magnitudes.
    float Tolerance(float step, bool halfEnds) const {
        const float ends = halfEnds ? HalfTruncation(mMin) + HalfTruncation(mMin + Range()) : 0.0f;
        return step * Range() + ends + kFloatStep * (1.0f + std::abs(mMin) + std::abs(mMax));
    }
};

float AngleDegrees(const glm::vec4& a, const glm::vec4& b) {
    // q and -q are the same rotation, hence the absolute dot. The clamp to 1 keeps acos from
    // getting a value above 1 through rounding.
    const float dot = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
    return glm::degrees(2.0f * std::acos(dot));
}

// Byte from and every byte after it are zero; from equal to the size gives an empty range and
// true.
bool ZeroFrom(const std::vector<uint8_t>& bytes, uint64_t from) {
    return std::all_of(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Checks that every byte the encoder did not fill is zero: the tails of the position and other
// blobs past n records, each SH record past its used bytes, and each colour texel no splat maps
// to.
void CheckPaddingAndUncoveredTexels(const gsa::Asset& asset, uint32_t restPerChannel) {
    const uint64_t n = asset.mSplatCount;
    EXPECT_TRUE(ZeroFrom(asset.mPosData, n * gsa::GetVectorSize(asset.mPosFormat)));
    EXPECT_TRUE(ZeroFrom(asset.mOtherData, n * gsa::GetOtherSizeNoSHIndex(asset.mScaleFormat)));
    const uint64_t record = gsa::CalcSHDataSize(1, asset.mSHFormat);
    // Bytes per rest coefficient, chosen by record size: 12 for 192, 6 for 96, 4 for 60, and 2
    // otherwise. At degree 3 (15 coefficients) a 192-byte record uses 180 bytes and must end in 12
    // zero bytes, while a 60-byte record is fully used.
    const uint64_t used = record == 192 ? 12 * restPerChannel
                        : record == 96  ? 6 * restPerChannel
                        : record == 60  ? 4 * restPerChannel : 2 * restPerChannel;
    for (uint64_t i = 0; i < n; ++i) {
        const auto begin = asset.mSHData.begin() + static_cast<ptrdiff_t>(i * record);
        ASSERT_TRUE(std::all_of(begin + static_cast<ptrdiff_t>(used), begin + static_cast<ptrdiff_t>(record),
                                [](uint8_t b) { return b == 0; })) << "SH record " << i;
    }
    // Bytes per texel, taking the colour texture as 2048 texels wide and mHeight rows high.
    const uint64_t texelBytes = asset.mColorData.size() / (2048ull * asset.mColorTextureSize.mHeight);
    std::vector<bool> covered(asset.mColorData.size() / texelBytes, false);
    for (uint64_t i = 0; i < n; ++i) {
        const glm::uvec2 t = splatref::TexelOf(i);
        // Marks the texel TexelOf assigns to splat i. Unmarked texels must stay all zero.
        covered[uint64_t{t.y} * 2048 + t.x] = true;
    }
    for (uint64_t texel = 0; texel < covered.size(); ++texel) {
        if (covered[texel]) continue;
        for (uint64_t b = 0; b < texelBytes; ++b) {
            ASSERT_EQ(asset.mColorData[texel * texelBytes + b], 0) << "texel " << texel;
        }
    }
}

// Decodes the whole asset and checks decoded splat i against file splat order[i]. It walks chunks
// of 256 in asset order, builds each quantity's range over the chunk, and allows each decoded
// value that chunk's tolerance. The rotation must lie within 0.6 degrees, and F32 SH must match
// exactly.
void CheckRoundTrip(const std::vector<plywriter::Splat>& splats, uint32_t degree, const Settings& settings,
                    const gsa::Asset& asset) {
    const auto order = MortonOrderOf(splats);
    const auto decoded = splatref::DecodeAll(splattest::ModelOf(asset));
    ASSERT_EQ(decoded.size(), splats.size());
    // Rest coefficient count: degree 0 gives 0, 1 gives 3, 2 gives 8 and 3 gives 15.
    const uint32_t rest = (degree + 1) * (degree + 1) - 1;
    const glm::vec3 posSteps = VectorSteps(settings.mPosFormat);
    const glm::vec3 scaleSteps = VectorSteps(settings.mScaleFormat);
    const float colorStep = ColorStep(settings.mColorFormat);
    const glm::vec3 shSteps = SHSteps(settings.mSHFormat);
    // The last chunk can be short: 257 splats give [0, 256) and [256, 257).
    for (uint64_t first = 0; first < splats.size(); first += 256) {
        const uint64_t last = std::min<uint64_t>(splats.size(), first + 256);
        std::vector<Expected> expected;
        // One SH span per colour channel, pooled over all rest coefficients of the chunk.
        std::array<Span, 3> pos, scale, sh;
        std::array<Span, 4> color;
        for (uint64_t i = first; i < last; ++i) {
            expected.push_back(ExpectedOf(splats[order[i]]));
            const Expected& e = expected.back();
            for (int a = 0; a < 3; ++a) {
                pos[a].Add(e.mPosition[a]);
                scale[a].Add(e.mScaleRoot[a]);
            }
            for (int c = 0; c < 4; ++c) color[c].Add(e.mColor[c]);
            for (uint32_t k = 0; k < rest; ++k)
                for (int c = 0; c < 3; ++c) sh[c].Add(e.mSH[k][c]);
        }
        for (uint64_t i = first; i < last; ++i) {
            const Expected& e = expected[i - first];
            const splatref::DecodedSplat& d = decoded[i];
            SCOPED_TRACE("splat " + std::to_string(i));
            for (int a = 0; a < 3; ++a) {
                ASSERT_NEAR(d.mPosition[a], e.mPosition[a], pos[a].Tolerance(posSteps[a], false));
                // Scale is compared as eighth roots, so the decoded linear scale is raised to 1/8
                // first.
                ASSERT_NEAR(std::pow(d.mScale[a], 0.125f), e.mScaleRoot[a], scale[a].Tolerance(scaleSteps[a], true));
            }
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(d.mColor[c], e.mColor[c], color[c].Tolerance(colorStep, true));
            // Alpha is checked against the opacity encoding from ExpectedOf.
            ASSERT_NEAR(d.mAlpha, e.mColor[3], color[3].Tolerance(colorStep, true));
            ASSERT_LE(AngleDegrees(d.mRotation, e.mRotation), 0.6f);
            for (uint32_t k = 0; k < rest; ++k) {
                for (int c = 0; c < 3; ++c) {
                    if (settings.mSHFormat == gsa::SHFormat::F32) {
                        ASSERT_EQ(d.mSH[k][c], e.mSH[k][c]);
                    } else {
                        ASSERT_NEAR(d.mSH[k][c], e.mSH[k][c], sh[c].Tolerance(shSteps[c], true));
                    }
                }
            }
        }
    }
    CheckPaddingAndUncoveredTexels(asset, rest);
}

// Three preset qualities through ApplyQualityLevel, plus one setting with formats set by hand:
// 6_5_5 positions, F32 scales, F16 SH and F32 colour.
std::vector<std::pair<std::string, Settings>> AllSettings() {
    std::vector<std::pair<std::string, Settings>> all;
    for (uint32_t quality : {0u, 1u, 2u}) {
        Settings settings;
        settings.mQuality = quality;
        settings.ApplyQualityLevel();
        all.emplace_back("preset " + std::to_string(quality), settings);
    }
    Settings mix;
    mix.mQuality = 5;
    mix.mPosFormat = gsa::VectorFormat::UNorm6_5_5;
    mix.mScaleFormat = gsa::VectorFormat::F32x3;
    mix.mSHFormat = gsa::SHFormat::F16;
    mix.mColorFormat = gsa::ColorFormat::RGBA_F32;
    all.emplace_back("mix", mix);
    return all;
}

// Writes count seeded random splats of the given degree to a file named by count and degree, then
// encodes that file with every setting and checks each result.
void RoundTrip(uint64_t count, uint32_t degree, uint64_t seed) {
    const auto path = splattest::TestFolder() / ("splats-" + std::to_string(count) + "-" + std::to_string(degree) + ".ply");
    const auto splats = plywriter::RandomSplats(seed).Take(count);
    plywriter::Layout layout;
    layout.mDegree = degree;
    plywriter::WriteSplatFile(path, splats, layout);
    for (const auto& [name, settings] : AllSettings()) {
        SCOPED_TRACE(name + ", " + std::to_string(count) + " splats of degree " + std::to_string(degree));
        const auto asset = GaussianSplatAssetCreator::CreateAsset(path, settings, true);
        CheckRoundTrip(splats, degree, settings, *asset);
    }
}

TEST(EncodeDecode, SmallFilesOfEveryDegree) {
    for (uint32_t degree = 0; degree <= 3; ++degree) {
        // 255, 256 and 257 sit on either side of the 256-splat chunk size. The seed count·7 +
        // degree differs per case; for example, 257 at degree 2 gives 1801.
        for (uint64_t count : {1u, 255u, 256u, 257u, 1000u}) RoundTrip(count, degree, count * 7 + degree);
    }
}

// 33000 splats is wider than the 2048-texel colour row and fills 129 chunks, the last holding 232.
TEST(EncodeDecode, LargerFileSpanningTextureRows) { RoundTrip(33000, 3, 99); }

}  // namespace
