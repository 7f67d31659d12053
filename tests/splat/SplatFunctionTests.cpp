// The splat kernels' device functions, called directly: decoding against the reference decoder,
// depth keys, shape falloff, ramp lookups, displacement and noise, the view record against an
// independent EWA projection, colour grading against textbook HSV, and spherical harmonics
// against real harmonics built from associated Legendre polynomials.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "EncodedAsset.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "PlyWriter/SplatFile.h"
#include "Render.h"
#include "SplatFunctions.h"
#include "SplatReference/ReferenceDecoder.h"
#include "SplatTestFiles.h"
#include "exec/TexelCodecs.h"

namespace {

using namespace tq::shaders::splat;
namespace gsa = GaussianSplatAsset;

// Ramps and gradient of one instance as constants, in place of the sampled tables.
struct ConstantTables {
    // Every ramp row defaults to 1, so an effect driven by a ramp runs at full weight unless a
    // test lowers that row; the array length is the number of rows one instance holds.
    std::array<float, kRampRowsPerInstance> ramps{1, 1, 1, 1, 1, 1, 1};
    glm::vec3 gradient{1.0f};

    // The coordinate is ignored, so a row gives one value wherever it is sampled and a test can
    // set a ramp weight exactly.
    float Ramp(uint32_t row, float) const { return ramps[row]; }
    glm::vec3 Gradient(float) const { return gradient; }
};

// Checks each component on its own; the tolerance is absolute for expected magnitudes up to 1 and
// relative above that, so 1e-5 against an expected 16 allows 1.6e-4.
void ExpectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(actual[a], expected[a], tolerance * std::max(1.0f, std::abs(expected[a]))) << what << " [" << a << "]";
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding.

SplatModel ModelOf(const gsa::Asset& asset) {
    // Wraps each byte vector with its size; the third argument is 0 for every stream here.
    const auto bytes = [](const std::vector<uint8_t>& v) { return Bytes(v.data(), v.size(), 0); };
    // The braces fill the model in declaration order: chunks, position, other and SH bytes, then
    // the position, scale and SH formats as raw integers, then a trailing 0.
    return {Chunks(asset.mChunks.data(), asset.mChunks.size(), 0),
            bytes(asset.mPosData),
            bytes(asset.mOtherData),
            bytes(asset.mSHData),
            {uint32_t(asset.mPosFormat), uint32_t(asset.mScaleFormat), uint32_t(asset.mSHFormat)},
            0};
}

// Round trip: writes a PLY of random splats, builds an asset with the given settings, and requires
// the kernel decoders to give exactly the reference decoder's values for every splat; ASSERT_EQ
// stops at the first mismatch instead of reporting all 613.
void ExpectDecodingMatchesReference(const GaussianSplatAssetCreator::Settings& settings, uint32_t degree) {
    const auto path = splattest::TestFolder() / "splats.ply";
    plywriter::Layout layout;
    layout.mDegree = degree;
    // Seeding with 17 + degree gives a different but repeatable set of 613 splats for each degree.
    plywriter::WriteSplatFile(path, plywriter::RandomSplats(17 + degree).Take(613), layout);
    const auto asset = GaussianSplatAssetCreator::CreateAsset(path, settings, true);
    const splatref::EncodedModel reference = splattest::ModelOf(*asset);
    const SplatModel model = ModelOf(*asset);
    // Only this many coefficients hold data; every slot past it must decode to zero, as checked
    // below.
    const uint32_t shCount = SHCoefficientCount(degree);
    for (uint32_t i = 0; i < asset->mSplatCount; ++i) {
        const splatref::DecodedSplat expected = splatref::DecodeSplat(reference, i);
        const std::string what = "splat " + std::to_string(i);
        ASSERT_EQ(DecodePosition(model, i), expected.mPosition) << what;
        const SplatShape shape = DecodeShape(model, i);
        ASSERT_EQ(shape.rotation, expected.mRotation) << what;
        ASSERT_EQ(shape.scale, expected.mScale) << what;
        // The texel address is compared with the reference first, so a wrong layout fails here
        // rather than later as a wrong colour.
        const glm::uvec2 texel = ColorTexel(i, 0);
        ASSERT_EQ(texel, splatref::TexelOf(i)) << what;
        // The colour texel is read through the reference and decoded with the data of the chunk
        // that holds splat i.
        const glm::vec4 color = DecodeColor(model.ChunkOf(i), splatref::ReadColorTexel(reference, texel));
        ASSERT_EQ(glm::vec3(color), expected.mColor) << what;
        ASSERT_EQ(color.a, expected.mOpacity) << what;
        const SHCoefficients sh = DecodeSH(model, i, shCount);
        for (uint32_t k = 0; k < kSHCoefficients; ++k) {
            // Slots at or past shCount must be zero, so DecodeSH must not read coefficients the
            // degree leaves out; at degree 0 every slot is zero.
            ASSERT_EQ(sh[k], k < shCount ? expected.mSH[k] : glm::vec3(0.0f)) << what << " coefficient " << k;
        }
    }
}

TEST(SplatDecoding, EveryPresetAndAFormatMixEqualTheReferenceDecoder) {
    // Presets 0, 1 and 2, each expanded by ApplyQualityLevel and checked at degree 3, the most
    // coefficients.
    for (uint32_t preset = 0; preset <= 2; ++preset) {
        SCOPED_TRACE("preset " + std::to_string(preset));
        GaussianSplatAssetCreator::Settings settings;
        settings.mQuality = preset;
        settings.ApplyQualityLevel();
        ExpectDecodingMatchesReference(settings, 3);
    }
    // Positions at 6-byte strides (odd splats start at 2 mod 4), 2-byte scales, half SH.
    GaussianSplatAssetCreator::Settings mix;
    // ApplyQualityLevel is not called for this case, so the four formats set below stand exactly
    // as written.
    mix.mQuality = 5;
    mix.mPosFormat = gsa::VectorFormat::UNorm16x3;
    mix.mScaleFormat = gsa::VectorFormat::UNorm6_5_5;
    mix.mSHFormat = gsa::SHFormat::F16;
    mix.mColorFormat = gsa::ColorFormat::RGBA_F16;
    SCOPED_TRACE("mix");
    // Degree 2 leaves the top band empty, checking the zero tail together with half-precision SH.
    ExpectDecodingMatchesReference(mix, 2);
}

TEST(SplatDecoding, DegreeZeroReadsNoCoefficients) {
    GaussianSplatAssetCreator::Settings settings;
    settings.mQuality = 1;
    settings.ApplyQualityLevel();
    // Degree 0 checks decoding with no SH stream and that every coefficient slot comes back zero.
    ExpectDecodingMatchesReference(settings, 0);
}

TEST(SplatDecoding, RotationOfMiddleFieldsIsTheIdentity) {
    // The two bits from bit 30 hold 3 and each 10-bit field holds 511, one below the middle of
    // 0..1023; the result must be the identity (0, 0, 0, 1), and the 1e-3 tolerance absorbs the
    // field being just off centre.
    const glm::vec4 q = DecodeRotation((3u << 30) | (511u << 20) | (511u << 10) | 511u);
    EXPECT_NEAR(q.x, 0.0f, 1e-3f);
    EXPECT_NEAR(q.y, 0.0f, 1e-3f);
    EXPECT_NEAR(q.z, 0.0f, 1e-3f);
    EXPECT_NEAR(q.w, 1.0f, 1e-3f);
}

// ---------------------------------------------------------------------------------------------
// Shader math.

// Every ordered pair of NaN, ±inf, ±0 and ±1 against the C library: a NaN argument gives the other
// one. Zeros compare by value: of +0 and -0 either may come back, as on the GPU (std::fmax itself
// answers differently inlined and as a library call).
TEST(ShaderMath, MaxAndMinFollowFmaxAndFminForEveryPair) {
    // Seven values give 49 ordered pairs for each of max and min.
    const float values[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1.0f, -1.0f};
    // NaN never compares equal, so a NaN expectation accepts any NaN; otherwise ==, under which +0
    // and -0 are equal.
    const auto same = [](float actual, float expected) {
        return std::isnan(expected) ? std::isnan(actual) : actual == expected;
    };
    for (const float x : values) {
        for (const float y : values) {
            // For example max(NaN, 1) must be 1, and max(NaN, NaN) must be NaN.
            EXPECT_PRED2(same, tq::shaders::ShaderMax(x, y), std::fmax(x, y)) << "max(" << x << ", " << y << ")";
            EXPECT_PRED2(same, tq::shaders::ShaderMin(x, y), std::fmin(x, y)) << "min(" << x << ", " << y << ")";
        }
    }
    // Clamping takes NaN to the lower bound.
    EXPECT_EQ(tq::shaders::ShaderClamp(NAN, -2.0f, 3.0f), -2.0f);
    // Saturate behaves as a clamp to [0, 1]: NaN goes to 0, the lower bound.
    EXPECT_EQ(tq::shaders::ShaderSaturate(NAN), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Keys, shapes, ramps.

TEST(SplatKeys, UnsignedOrderIsTheFloatOrder) {
    // -0.0 has only the sign bit set; a negative value has all its bits flipped, giving
    // 0x7FFFFFFF, while a positive value only gains the sign bit, so +0 gets 0x80000000, one key
    // above -0.
    EXPECT_EQ(DepthKey(-0.0f), 0x7FFFFFFFu);
    EXPECT_EQ(DepthKey(0.0f), 0x80000000u);
    // +inf's bits 0x7F800000 with the sign bit added, and -inf's bits 0xFF800000 inverted, bound
    // the keys of all non-NaN floats.
    EXPECT_EQ(DepthKey(INFINITY), 0xFF800000u);
    EXPECT_EQ(DepthKey(-INFINITY), 0x007FFFFFu);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
    std::vector<float> values(2000);
    // About half the values are scaled by 1e-30, so tiny magnitudes on both sides of zero are
    // sorted among the ordinary ones.
    for (float& v : values) v = uniform(random) * (random() % 2 ? 1e-30f : 1.0f);
    std::vector<float> byKey = values;
    std::sort(byKey.begin(), byKey.end(), [](float a, float b) { return DepthKey(a) < DepthKey(b); });
    std::sort(values.begin(), values.end());
    // Sorting by key must reproduce the float order element for element.
    EXPECT_EQ(byKey, values);
}

TEST(SplatShapes, FalloffOfSpheresAndBoxesAcrossTheFeather) {
    struct Case {
        glm::vec3 p;
        int32_t type;
        float feather;
        float expected;
    };
    const glm::vec3 half(2.0f, 4.0f, 1.0f);
    // Every case fits a falloff of 0 in the core (d ≤ 1 − feather), 1 from the boundary outward,
    // and (d − (1 − feather)) / feather in between; spheres take d as the length of p / half,
    // boxes as its largest component, e.g. (1, 3, 0.5) / (2, 4, 1) = (0.5, 0.75, 0.5) gives d =
    // 0.75 and, with feather 0.5, falloff 0.5.
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f}, 0, 0.0f, 0.0f},         // inside, no feather
        {{2.0f, 0.0f, 0.0f}, 0, 0.0f, 1.0f},         // on the boundary
        {{1.0f, 0.0f, 0.0f}, 0, 0.5f, 0.0f},         // d = 0.5: the edge of the core
        {{1.5f, 0.0f, 0.0f}, 0, 0.5f, 0.5f},         // d = 0.75: half-way across the band
        {{1.0f, 2.0f, 0.0f}, 0, 1.0f, std::sqrt(0.5f)},  // feather 1: u = d
        {{1.0f, 3.0f, 0.5f}, 1, 0.5f, 0.5f},         // box: d = max(0.5, 0.75, 0.5)
        {{1.0f, 3.0f, 0.5f}, 1, 0.0f, 0.0f},
        {{3.0f, 0.0f, 0.0f}, 1, 0.5f, 1.0f},         // outside
        {{9.0f, 9.0f, 9.0f}, 2, 0.5f, 0.0f},         // unknown type: d = 0, the core
    };
    for (const Case& c : cases) {
        // The shape centre is the origin, so p is also the offset from the centre.
        EXPECT_NEAR(ShapeFalloff(c.p, glm::vec3(0.0f), half, c.type, c.feather), c.expected, 1e-6f)
            << "type " << c.type << " feather " << c.feather << " at " << c.p.x << "," << c.p.y << "," << c.p.z;
    }
}

TEST(SplatShapes, RampsAreSampledBilinearlyAtTheRowCentre) {
    // Two instances: 14 rows of 1024 texels; row r holds r·1000 + texel index.
    constexpr uint32_t kWidth = 1024, kRows = 14;
    // One R32Float value per texel; row r, texel x holds r·1000 + x, so a sampled value names its
    // row and position.
    std::vector<float> texels(kWidth * kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
        for (uint32_t x = 0; x < kWidth; ++x) texels[r * kWidth + x] = float(r * 1000 + x);
    }
    mtl::BoundTexture texture;
    // The texture only points at the vector's storage, so texels must outlive every lookup through
    // ramps.
    texture.data = reinterpret_cast<std::byte*>(texels.data());
    texture.width = kWidth;
    texture.height = kRows;
    texture.layers = 1;
    // Rows are 4096 bytes apart, and the single layer spans the whole vector.
    texture.rowPitch = kWidth * sizeof(float);
    texture.layerPitch = texels.size() * sizeof(float);
    texture.codec = mtl::exec::FindTexelCodec(mtl::PixelFormat::R32Float);
    texture.readable = texture.bound = true;
    mtl::BoundSampler sampler;
    // Linear filtering for both minification and magnification, so coordinates between texel
    // centres blend the two neighbours.
    sampler.minFilter = sampler.magFilter = mtl::SamplerFilter::Linear;
    sampler.bound = true;
    // The last argument is 1; the expected values show that instance's rows starting at 7, the
    // second block of seven.
    const RampTable ramps{mtl::TextureView(texture, 0), &sampler, 1};
    // 0.5 / 1024 is the centre of texel 0, so the sample is exactly row 12's first value with no
    // blending.
    EXPECT_NEAR(ramps.Ramp(kScaleRamp, 0.5f / kWidth), 12000.0f, 1e-2f);   // row 7·1 + 5, texel 0
    // 1 / 1024 lies on the edge between texels 0 and 1, so the filter averages 12000 and 12001.
    EXPECT_NEAR(ramps.Ramp(kScaleRamp, 1.0f / kWidth), 12000.5f, 1e-2f);   // between texels 0 and 1
    // Coordinate 1 lies half a texel past the last centre; the expected value shows a clamp to
    // texel 1023 of row 13 rather than a wrap to texel 0.
    EXPECT_NEAR(ramps.Ramp(kNoiseRamp, 1.0f), 13000.0f + 1023.0f, 1e-2f);  // clamped at the last texel
    // Coordinate 0 is half a texel before the first centre and clamps to texel 0; the colour ramp
    // is the instance's first row, row 7.
    EXPECT_NEAR(ramps.Ramp(kColorRamp, 0.0f), 7000.0f, 1e-2f);
}

// ---------------------------------------------------------------------------------------------
// Displacement and noise.

NoiseConstants1 DisplacementConstants() {
    // Value-initialisation zeroes everything the displacement tests leave unset, the noise fields
    // included.
    NoiseConstants1 n{};
    n.displacement_enabled = 1;
    n.displacement_shape_type = 0;
    // A half-size of 100 puts the point (1, 2, 3) far inside the shape, well away from its feather
    // band.
    n.displacement_shape_halfSize = glm::vec4(100.0f);
    n.displacement_shape_center = glm::vec4(0.5f, -1.0f, 2.0f, 0.0f);
    n.displacement_scale = glm::vec4(2.0f, 0.5f, 1.5f, 0.0f);
    // Angles in radians about x, y and z, applied in that order, as the quaternion in the next
    // test shows.
    n.displacement_rotation = glm::vec4(0.3f, -0.5f, 0.7f, 0.0f);
    n.displacement_offset = glm::vec4(0.25f, 1.0f, -2.0f, 0.0f);
    n.noise_scale = glm::vec4(1.0f);
    return n;
}

TEST(SplatDisplacement, ScalesTurnsXYZAndOffsetsAsGlmDoes) {
    const NoiseConstants1 n = DisplacementConstants();
    const glm::vec3 p(1.0f, 2.0f, 3.0f);
    const glm::vec3 centre(n.displacement_shape_center);
    // glm applies the rightmost factor first, so the turn about x comes first, then y, then z.
    const glm::quat q = glm::angleAxis(0.7f, glm::vec3(0, 0, 1)) * glm::angleAxis(-0.5f, glm::vec3(0, 1, 0)) *
                        glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
    // Expected: scale the offset from the centre, turn it, add the centre back, then add the
    // offset.
    const glm::vec3 expected = centre + q * (glm::vec3(n.displacement_scale) * (p - centre)) +
                               glm::vec3(n.displacement_offset);
    ExpectVecNear(ApplyDisplacement(p, n, ConstantTables{}), expected, 1e-5f, "displaced");

    ConstantTables none;
    // With every ramp at 0 the point stays put, so the ramp weight scales the whole displacement,
    // rotation and offset included.
    none.ramps.fill(0.0f);
    ExpectVecNear(ApplyDisplacement(p, n, none), p, 1e-6f, "zero ramps");
    NoiseConstants1 off = n;
    off.displacement_enabled = 0;
    // A disabled displacement must return p exactly, with no rounding from a round trip.
    EXPECT_EQ(ApplyDisplacement(p, off, ConstantTables{}), p);
}

NoiseConstants1 NoiseOn() {
    NoiseConstants1 n{};
    n.noise_enabled = 1;
    n.noise_seed = 3.0f;
    n.noise_amplitude = glm::vec4(0.5f, 1.0f, 2.0f, 0.0f);
    // The fourth scale component is also set; the test below shows a w of 0 or a non-finite w
    // turning the noise off.
    n.noise_scale = glm::vec4(0.01f, 0.02f, 0.04f, 0.05f);
    n.noise_shape_halfSize = glm::vec4(1000.0f);
    // Each offset component shifts one of the four noise coordinates, the fourth being the
    // evolution.
    n.noise_settings_offset = glm::vec4(0.25f, 0.5f, 0.75f, 1.0f);
    n.noise_settings_evolution = 0.3f;
    return n;
}

TEST(SplatNoise, GradientNoiseIsZeroOnTheLattice) {
    // Integer lattice points, negative ones included, must give exactly 0.
    for (const glm::vec4 q : {glm::vec4(0, 0, 0, 0), glm::vec4(3, -2, 7, 1), glm::vec4(-15, 4, 0, -9)}) {
        EXPECT_EQ(GradientNoise(q), 0.0f);
    }
    EXPECT_NE(GradientNoise(glm::vec4(0.3f, 0.6f, 0.1f, 0.8f)), 0.0f);
    // The off-lattice sample must be non-zero and no larger than 2 in magnitude.
    EXPECT_LE(std::abs(GradientNoise(glm::vec4(0.3f, 0.6f, 0.1f, 0.8f))), 2.0f);
}

TEST(SplatNoise, MovesEachAxisByItsOwnSeededNoise) {
    const NoiseConstants1 n = NoiseOn();
    const glm::vec3 p(1.0f, 2.0f, 3.0f);
    ConstantTables tables;
    tables.ramps[kNoiseRamp] = 0.5f;
    // Derived from noise_seed 3 as the kernel must derive it; it is added to one coordinate at a
    // time, so each axis reads a different part of the noise field.
    const float seed = (3.0f + 11.0f) * 123987.0f;
    glm::vec3 expected;
    for (int axis = 0; axis < 3; ++axis) {
        // The fourth coordinate is the evolution, 0.3.
        glm::vec4 q(p, 0.3f);
        q[axis] += seed;
        // Each coordinate is offset, then divided by noise_scale times 100; the noise value is
        // scaled by the ramp weight 0.5 and by that axis's amplitude.
        expected[axis] = p[axis] + GradientNoise((q + n.noise_settings_offset) / (n.noise_scale * 100.0f)) * 0.5f *
                                       n.noise_amplitude[axis];
    }
    // Exact equality: the kernel must perform the same operations in the same order as this
    // expression.
    EXPECT_EQ(ApplyNoise(p, n, tables), expected);
    EXPECT_NE(ApplyNoise(p, n, tables), p);

    // Unchanged: a weight below 0.0001, the noise off, a scale component of 0 or not finite.
    tables.ramps[kNoiseRamp] = 0.00009f;
    EXPECT_EQ(ApplyNoise(p, n, tables), p);
    tables.ramps[kNoiseRamp] = 1.0f;
    NoiseConstants1 off = n;
    off.noise_enabled = 0;
    EXPECT_EQ(ApplyNoise(p, off, tables), p);
    // Each of zero, infinity and NaN in the fourth scale component must leave the point unchanged.
    for (const float bad : {0.0f, INFINITY, std::nanf("")}) {
        NoiseConstants1 flat = n;
        flat.noise_scale.w = bad;
        EXPECT_EQ(ApplyNoise(p, flat, tables), p) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// View data.

constexpr float kFocal = 100.0f;

glm::mat4 FixtureProjection() {
    tq::DrawInfo info;
    // 64 pixels square for both the full and the output size, with no extra scaling.
    info.mFullWidth = info.mFullHeight = info.mOutputWidth = info.mOutputHeight = 64;
    info.mScaleX = info.mScaleY = 1.0f;
    info.mCameraInfo.mCameraType = tq::CameraType::Perspective;
    // A 100-pixel focal length makes the Jacobian's leading entries 100 / z, so at z = 10 one
    // world unit covers 10 pixels.
    info.mCameraInfo.mFocalLength = kFocal;
    info.mCameraInfo.mNear = 1.0f;
    info.mCameraInfo.mFar = 100.0f;
    return GetProjectionMatrix(info);
}

// A 64 × 64 view from the origin along +z, focal 100 pixels, the instance untransformed.
CalcViewDataConstantsWithoutPadding FixtureConstants(uint32_t cameraType = 0) {
    // Every matrix but the projection is the identity, so object, world and view space coincide.
    CalcViewDataConstantsWithoutPadding c{};
    const glm::mat4 p = FixtureProjection();
    c._MatrixAlign = c._MatrixTransform = c._MatrixWorldToObject = c._MatrixMV = c._MatrixCamera = glm::mat4(1.0f);
    // With an identity view, view-projection and projection are the same matrix.
    c._MatrixVP = c._MatrixP = p;
    c._VecScreenParams = glm::vec4(64.0f, 64.0f, 0.0f, 0.0f);
    c._VecWorldSpaceCameraPos = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    c._SplatScale = c._SplatOpacityScale = 1.0f;
    c._SplatCount = 1;
    // Type 0 unless a test asks otherwise; the fixture test below shows type 1 negating the y of
    // both axes.
    c._CameraType = cameraType;
    return c;
}

ModelConstants1 PlainModel() {
    ModelConstants1 m{};
    // Temperature 6600 maps to pure white, as the grading test checks, so grading leaves the
    // decoded colour unchanged.
    m.model_showModel = 1;
    m.model_effects_colorGrading_temperature = 6600.0f;
    // The crop and effect shapes get unit half-sizes instead of the zero ones value-initialisation
    // would leave.
    m.crop_shape_halfSize = m.splatScale_shape_halfSize = m.splatOpacity_shape_halfSize = glm::vec4(1.0f);
    return m;
}

// σ (0.3, 0.1, 0.1) turned 30° about z at (0, 0, 10), opacity 0.5.
DecodedSplat FixtureSplat() {
    // Everything else, the SH coefficients included, starts at zero.
    DecodedSplat s{};
    s.position = {0.0f, 0.0f, 10.0f};
    const glm::quat q = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1));
    // Stored in x, y, z, w order, while glm::quat's constructor takes w first.
    s.shape.rotation = {q.x, q.y, q.z, q.w};
    s.shape.scale = {0.3f, 0.1f, 0.1f};
    // RGB with opacity 0.5 in the fourth component.
    s.color = {0.5f, 0.25f, 0.75f, 0.5f};
    return s;
}

// Each field starts as the fixture; a test changes only what it studies and calls Run.
struct ViewCase {
    CalcViewDataConstantsWithoutPadding constants = FixtureConstants();
    ModelConstants1 model = PlainModel();
    NoiseConstants1 noise{};
    ConstantTables tables;
    std::vector<tq::LightInfo> lights;

    // ColorGrading is rebuilt from model on every call, so edits to model made after construction
    // take effect.
    SplatViewData Run(const DecodedSplat& splat) const {
        return CalcSplatViewData(
            splat, ViewDataInputs<ConstantTables>{constants, model, noise, tables, lights, ColorGrading(model)});
    }
};

// The screen axes of an EWA projection computed in double: Σ' = J W Σ Wᵀ Jᵀ + 0.3 I, its
// eigenvectors scaled by sqrt(2λ).
struct ReferenceAxes {
    glm::dvec2 axis1;
    glm::dvec2 axis2;
};

ReferenceAxes EwaReference(const DecodedSplat& s, double k, const glm::dvec3& viewPosition, double focal) {
    // glm::dquat takes w first, the reverse of the stored order.
    const glm::dquat q(s.shape.rotation.w, s.shape.rotation.x, s.shape.rotation.y, s.shape.rotation.z);
    const glm::dmat3 r = glm::mat3_cast(q);
    const glm::dmat3 m = r * glm::dmat3(glm::dvec3(s.shape.scale.x, 0, 0), glm::dvec3(0, s.shape.scale.y, 0),
                                        glm::dvec3(0, 0, s.shape.scale.z));
    // M = R S with S the diagonal of scales; Σ = k² M Mᵀ, k being the splat-scale factor, so k =
    // 1.5 multiplies Σ by 2.25.
    const glm::dmat3 sigma = k * k * m * glm::transpose(m);
    const glm::dvec3 t = viewPosition;
    // J as its two rows.
    const glm::dvec3 j0(focal / t.z, 0.0, -focal * t.x / (t.z * t.z));
    const glm::dvec3 j1(0.0, focal / t.z, -focal * t.y / (t.z * t.z));
    // 0.3 is added to both diagonal entries of the 2 × 2 screen covariance.
    const double a = glm::dot(j0, sigma * j0) + 0.3;
    const double b = glm::dot(j0, sigma * j1);
    const double c = glm::dot(j1, sigma * j1) + 0.3;
    const double mid = (a + c) / 2.0;
    // For the symmetric matrix [[a, b], [b, c]] the eigenvalues are mid ± radius.
    const double radius = std::sqrt((a - c) * (a - c) / 4.0 + b * b);
    const double l1 = mid + radius;
    // The minor eigenvalue is floored at 0.1, so a splat seen edge-on keeps a minor axis of at
    // least sqrt(0.2).
    const double l2 = std::max(mid - radius, 0.1);
    // (b, l1 − a) satisfies the first row of (A − l1 I) v = 0; when b is about 0 the matrix is
    // diagonal, and the axis of the larger diagonal entry is taken.
    glm::dvec2 v1 = std::abs(b) > 1e-12 ? glm::normalize(glm::dvec2(b, l1 - a))
                                        : (a >= c ? glm::dvec2(1, 0) : glm::dvec2(0, 1));
    const glm::dvec2 v2(-v1.y, v1.x);
    // Each axis is a unit eigenvector scaled by sqrt(2λ).
    return {v1 * std::sqrt(2.0 * l1), v2 * std::sqrt(2.0 * l2)};
}

// Axes are equal up to their sign: a quad spans ±2 of each.
void ExpectAxis(const glm::vec2& actual, const glm::dvec2& expected, double tolerance, const char* what) {
    // Both signs are tried, because an axis and its negative span the same quad.
    const double same = glm::length(glm::dvec2(actual) - expected);
    const double flipped = glm::length(glm::dvec2(actual) + expected);
    EXPECT_LT(std::min(same, flipped), tolerance) << what << ": (" << actual.x << ", " << actual.y << ") against ("
                                                  << expected.x << ", " << expected.y << ")";
}

// Fixed values for the fixture splat, compared with the kernel's record to 1e-3.
TEST(SplatViewData, WorkedFixtureGivesThePublishedAxes) {
    const ViewCase view;
    const SplatViewData record = view.Run(FixtureSplat());
    EXPECT_NEAR(record.axis1.x, 3.7350f, 1e-3f);
    EXPECT_NEAR(record.axis1.y, -2.1564f, 1e-3f);
    EXPECT_NEAR(record.axis2.x, -0.8062f, 1e-3f);
    EXPECT_NEAR(record.axis2.y, -1.3964f, 1e-3f);
    const glm::vec4 clip = FixtureProjection() * glm::vec4(0, 0, 10, 1);
    // With identity matrices the clip position is the projection applied to the splat's position,
    // bit for bit.
    EXPECT_EQ(record.pos, clip);
    // Halves are packed as red and green in color[0] (red high) and blue and alpha in color[1]
    // (blue high); alpha here is the opacity 0.5.
    EXPECT_EQ(record.color[1] & 0xFFFFu, mtl::FloatToHalf(0.5f));
    EXPECT_EQ(record.color[0], (uint32_t(mtl::FloatToHalf(0.5f)) << 16) | mtl::FloatToHalf(0.25f));
    EXPECT_EQ(record.color[1] >> 16, mtl::FloatToHalf(0.75f));

    ViewCase bottomLeft;
    // Camera type 1 negates the y of both axes and leaves x as it is.
    bottomLeft.constants._CameraType = 1;
    const SplatViewData mirrored = bottomLeft.Run(FixtureSplat());
    EXPECT_EQ(mirrored.axis1, glm::vec2(record.axis1.x, -record.axis1.y));
    EXPECT_EQ(mirrored.axis2, glm::vec2(record.axis2.x, -record.axis2.y));
    // With the bottom-left origin of the fixture's projection the axes are the eigenvectors.
    const ReferenceAxes reference = EwaReference(FixtureSplat(), 1.0, {0, 0, 10}, kFocal);
    ExpectAxis(mirrored.axis1, reference.axis1, 1e-4, "axis1");
    ExpectAxis(mirrored.axis2, reference.axis2, 1e-4, "axis2");
}

TEST(SplatViewData, OffCentreSplatsFollowTheEwaReference) {
    // Off the optical axis the Jacobian's third column is non-zero, so depth mixes into the screen
    // covariance.
    for (const glm::vec3 position : {glm::vec3(1.0f, -0.5f, 8.0f), glm::vec3(-2.0f, 1.5f, 12.0f)}) {
        DecodedSplat splat = FixtureSplat();
        splat.position = position;
        // A general rotation, normalised, so every covariance entry is non-zero.
        const glm::quat q = glm::normalize(glm::quat(0.8f, 0.3f, -0.4f, 0.2f));
        splat.shape.rotation = {q.x, q.y, q.z, q.w};
        splat.shape.scale = {0.05f, 0.2f, 0.08f};
        ViewCase view;
        view.constants._CameraType = 1;  // the bottom-left origin of the fixture's projection
        const SplatViewData record = view.Run(splat);
        const ReferenceAxes reference = EwaReference(splat, 1.0, position, kFocal);
        ExpectAxis(record.axis1, reference.axis1, 1e-3, "axis1");
        ExpectAxis(record.axis2, reference.axis2, 1e-3, "axis2");
    }
}

TEST(SplatViewData, RoundAndWideSplatsOnTheCentreRowKeepTheirAxes) {
    // cxy = 0 with cxx ≥ cyy: the major axis lies along x.
    for (const glm::vec3 scale : {glm::vec3(0.1f, 0.1f, 0.1f), glm::vec3(0.2f, 0.1f, 0.1f)}) {
        DecodedSplat splat = FixtureSplat();
        splat.shape.rotation = {0, 0, 0, 1};
        splat.shape.scale = scale;
        const SplatViewData record = ViewCase{}.Run(splat);
        // At z = 10 with focal 100 the Jacobian is 10 in x and y, so a scale of 0.1 gives cxx = 1
        // + 0.3 = 1.3 and an axis of length sqrt(2.6), about 1.612.
        const float cxx = 100.0f * scale.x * scale.x + 0.3f;
        const float cyy = 100.0f * scale.y * scale.y + 0.3f;
        EXPECT_NEAR(std::abs(record.axis1.x), std::sqrt(2.0f * cxx), 1e-4f) << scale.x;
        // With no rotation the off-diagonal entry is 0, so the axes are exactly axis-aligned.
        EXPECT_EQ(record.axis1.y, 0.0f);
        EXPECT_EQ(record.axis2.x, 0.0f);
        EXPECT_NEAR(std::abs(record.axis2.y), std::sqrt(2.0f * cyy), 1e-4f) << scale.x;
    }
    // Taller than wide: the first null-space candidate, as for any cxx ≤ cyy.
    DecodedSplat tall = FixtureSplat();
    tall.shape.rotation = {0, 0, 0, 1};
    tall.shape.scale = {0.1f, 0.2f, 0.1f};
    const SplatViewData record = ViewCase{}.Run(tall);
    EXPECT_EQ(record.axis1.x, 0.0f);
    // cyy = 100 · 0.04 + 0.3 = 4.3, and the major axis points along negative y.
    EXPECT_NEAR(record.axis1.y, -std::sqrt(2.0f * 4.3f), 1e-4f);
}

TEST(SplatViewData, CropShapeRemovesOnItsBoundaryAndInvertKeepsIt) {
    ViewCase view;
    view.model.model_crop_shape_enabled = 1;
    view.model.model_crop_shape_type = 0;
    // The sphere's centre is the origin and the splat lies at distance 10, so d = 1, exactly on
    // the boundary.
    view.model.crop_shape_halfSize = glm::vec4(10.0f);  // the splat at distance 10: d = 1
    const SplatViewData removed = view.Run(FixtureSplat());
    // A removed splat has position, axes and colour all zero.
    EXPECT_EQ(removed.pos, glm::vec4(0.0f));
    EXPECT_EQ(removed.axis1, glm::vec2(0.0f));
    EXPECT_EQ(removed.color[0] | removed.color[1], 0u);
    view.model.model_crop_shape_invert = 1;
    // Inverting keeps a splat that lies exactly on the boundary.
    EXPECT_GT(view.Run(FixtureSplat()).pos.w, 0.0f);
    // At 10.5, d = 10 / 10.5 < 1, inside the shape, which the inverted crop removes.
    view.model.crop_shape_halfSize = glm::vec4(10.5f);  // d < 1: the inverted crop removes it
    EXPECT_EQ(view.Run(FixtureSplat()).pos, glm::vec4(0.0f));
}

// A box of zero size on one axis with the splat on its centre plane: that axis gives 0 / 0, which
// drops out of the box's largest component, so the other two axes decide.
TEST(SplatViewData, FlatCropBoxIgnoresItsZeroAxisOnTheCentrePlane) {
    struct Case {
        const char* name;
        glm::vec3 centre;
        glm::vec3 halfSize;
        bool removed;
    };
    const Case cases[] = {
        {"zero depth, inside on x and y", {0.0f, 0.0f, 10.0f}, {1.0f, 1.0f, 0.0f}, false},
        {"zero height, outside on x", {-2.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 1.0f}, true},
    };
    for (const Case& c : cases) {
        ViewCase view;
        view.model.model_crop_shape_enabled = 1;
        view.model.model_crop_shape_type = 1;
        // In the first case the centre is the splat's position, so the x and y offsets are 0 and
        // the flat z axis gives 0 / 0.
        view.model.model_crop_shape_center = glm::vec4(c.centre, 0.0f);
        view.model.crop_shape_halfSize = glm::vec4(c.halfSize, 0.0f);
        const SplatViewData record = view.Run(FixtureSplat());
        // A zero position is taken as the sign of removal.
        EXPECT_EQ(record.pos == glm::vec4(0.0f), c.removed) << c.name;
    }
}

TEST(SplatViewData, YPlaneRemovesSplatsWhoseBoxReachesTheAltitude) {
    DecodedSplat splat = FixtureSplat();
    splat.position = {0.0f, 1.0f, 10.0f};
    splat.shape.rotation = {0, 0, 0, 1};
    // The box top is y + 2σ = 1 + 2 · 0.25 = 1.5.
    splat.shape.scale = {0.1f, 0.25f, 0.1f};  // top of the two-sigma box: y = 1.5
    ViewCase view;
    view.model.model_crop_yPlane_enabled = 1;
    // An altitude equal to the box top removes the splat, so reaching the altitude is enough;
    // 1.5001 keeps it.
    view.model.model_crop_yPlane_altitude = 1.5f;
    EXPECT_EQ(view.Run(splat).pos, glm::vec4(0.0f));
    view.model.model_crop_yPlane_altitude = 1.5001f;
    EXPECT_GT(view.Run(splat).pos.w, 0.0f);
    // The scale effect does not enter the test.
    view.model.model_effects_splatScale_enabled = 1;
    view.model.model_effects_splatScale_maxValue = 4.0f;
    // All ramps are 1 and the maximum is 4, so the splat is enlarged, yet it is kept: the box uses
    // the unscaled σ.
    EXPECT_GT(view.Run(splat).pos.w, 0.0f);
}

TEST(SplatViewData, BehindThePerspectiveCameraOnlyThePositionIsKept) {
    DecodedSplat splat = FixtureSplat();
    splat.position = {0.0f, 0.0f, -5.0f};
    const SplatViewData record = ViewCase{}.Run(splat);
    // Behind the camera the projected position is still written, with a negative w, while axes and
    // colour stay zero.
    EXPECT_EQ(record.pos, FixtureProjection() * glm::vec4(0, 0, -5, 1));
    EXPECT_LT(record.pos.w, 0.0f);
    EXPECT_EQ(record.axis1, glm::vec2(0.0f));
    EXPECT_EQ(record.axis2, glm::vec2(0.0f));
    EXPECT_EQ(record.color[0] | record.color[1], 0u);
}

TEST(SplatViewData, ScaleEffectScalesTheCovarianceByItsSquare) {
    ViewCase view;
    view.constants._CameraType = 1;
    view.model.model_effects_splatScale_enabled = 1;
    view.model.model_effects_splatScale_maxValue = 2.0f;
    // The ramp 0.75 times the maximum 2 gives k = 1.5, with the minimum left at 0.
    view.tables.ramps[kScaleRamp] = 0.75f;  // k = 1.5
    const SplatViewData record = view.Run(FixtureSplat());
    const ReferenceAxes reference = EwaReference(FixtureSplat(), 1.5, {0, 0, 10}, kFocal);
    ExpectAxis(record.axis1, reference.axis1, 1e-4, "axis1");
    ExpectAxis(record.axis2, reference.axis2, 1e-4, "axis2");
}

TEST(SplatViewData, DisplacementMovesTheClipPositionButNotTheJacobian) {
    ViewCase view;
    view.noise.displacement_enabled = 1;
    // A large shape, unit scale and zero rotation leave only the offset, and the ramps in
    // ConstantTables are all 1.
    view.noise.displacement_shape_halfSize = glm::vec4(1000.0f);
    view.noise.displacement_scale = glm::vec4(1.0f);
    view.noise.displacement_offset = glm::vec4(2.0f, -1.0f, 3.0f, 0.0f);
    const SplatViewData moved = view.Run(FixtureSplat());
    const SplatViewData still = ViewCase{}.Run(FixtureSplat());
    // (0, 0, 10) + (2, −1, 3) = (2, −1, 13).
    EXPECT_EQ(moved.pos, FixtureProjection() * glm::vec4(2.0f, -1.0f, 13.0f, 1.0f));
    // The axes match the undisplaced run, so the Jacobian is taken at the position before
    // displacement.
    EXPECT_EQ(moved.axis1, still.axis1);
    EXPECT_EQ(moved.axis2, still.axis2);
}

TEST(SplatViewData, OpacityRampRunsFromTheMinimumToTheMaximum) {
    ViewCase view;
    view.model.model_effects_splatOpacity_enabled = 1;
    view.model.model_effects_splatOpacity_minValue = 0.2f;
    view.model.model_effects_splatOpacity_maxValue = 0.6f;
    for (const float ramp : {0.0f, 1.0f}) {
        view.tables.ramps[kOpacityRamp] = ramp;
        // A ramp of 0 gives the minimum and 1 the maximum, times the splat's opacity 0.5: 0.1 and
        // 0.3.
        const float expected = 0.5f * (ramp == 0.0f ? 0.2f : 0.6f);
        EXPECT_EQ(view.Run(FixtureSplat()).color[1] & 0xFFFFu, mtl::FloatToHalf(expected)) << ramp;
    }
}

TEST(SplatViewData, ZDepthGreyReplacesTheColour) {
    ViewCase view;
    view.constants._DrawZDepth = 1;
    view.constants._ZDepthNear = 5.0f;
    view.constants._ZDepthFar = 15.0f;
    // Also checks that the three channels are the same grey, then returns it as a float.
    const auto grey = [&](float z) {
        DecodedSplat splat = FixtureSplat();
        splat.position.z = z;
        const SplatViewData record = view.Run(splat);
        EXPECT_EQ(record.color[0] >> 16, record.color[0] & 0xFFFFu);
        EXPECT_EQ(record.color[1] >> 16, record.color[0] & 0xFFFFu);
        return mtl::HalfToFloat(uint16_t(record.color[0] >> 16));
    };
    // Halfway between near 5 and far 15: (15 − 10) / (15 − 5) = 0.5.
    EXPECT_FLOAT_EQ(grey(10.0f), 0.5f);
    EXPECT_FLOAT_EQ(grey(2.0f), 1.0f);   // nearer than near: white
    EXPECT_FLOAT_EQ(grey(20.0f), 0.0f);  // farther than far: black
    // With near equal to far, a depth of 5 is white and anything farther is black.
    view.constants._ZDepthFar = 5.0f;    // equal distances: a step at the near distance
    EXPECT_FLOAT_EQ(grey(5.0f), 1.0f);
    EXPECT_FLOAT_EQ(grey(5.5f), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Colour grading, against textbook HSV written here.

glm::vec3 TextbookHsvToRgb(float h, float s, float v) {
    const float h6 = h * 6.0f;
    // For h in [0, 1) the sector runs from 0 to 5, and f is the position within it.
    const int sector = int(std::floor(h6)) % 6;
    const float f = h6 - std::floor(h6);
    // The standard intermediate values of the textbook HSV-to-RGB conversion.
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

// Starts from PlainModel, whose temperature gives a white tint, so only the given controls act.
glm::vec3 Graded(const glm::vec3& c, float hue, float saturation, float vibrance, float contrast = 0.0f) {
    ModelConstants1 m = PlainModel();
    m.model_effects_colorGrading_hue = hue;
    m.model_effects_colorGrading_saturation = saturation;
    m.model_effects_colorGrading_vibrance = vibrance;
    m.model_effects_colorGrading_contrast = contrast;
    return ColorGrading(m)(c).color;
}

TEST(SplatGrading, TemperatureContrastHueSaturationAndVibrance) {
    // 6500 K is slightly warm; 6600 K must be exactly white, with zero tolerance.
    ExpectVecNear(TemperatureColor(6500.0f), {1.0f, 0.99651f, 0.98056f}, 2e-5f, "6500 K");
    ExpectVecNear(TemperatureColor(6600.0f), glm::vec3(1.0f), 0.0f, "6600 K");
    // Temperatures are clamped to the range 1000 K to 40000 K.
    EXPECT_EQ(TemperatureColor(100.0f), TemperatureColor(1000.0f));
    EXPECT_EQ(TemperatureColor(1e6f), TemperatureColor(40000.0f));

    ModelConstants1 m = PlainModel();
    m.model_effects_colorGrading_contrast = -1.0f;
    m.model_effects_colorGrading_temperature = 6500.0f;
    // Contrast −1 flattens any colour to 0.5 times the tint and zeroes the SH factor.
    const GradedColor flat = ColorGrading(m)({0.9f, 0.1f, 0.4f});
    ExpectVecNear(flat.color, 0.5f * TemperatureColor(6500.0f), 1e-6f, "contrast -1");
    EXPECT_EQ(flat.shFactor, glm::vec3(0.0f));
    m.model_effects_colorGrading_contrast = 1.0f;
    // Contrast +1 on mid-grey gives an SH factor of 1e6 times the tint.
    ExpectVecNear(ColorGrading(m)(glm::vec3(0.5f)).shFactor, 1e6f * TemperatureColor(6500.0f), 1e-6f, "contrast 1");

    // A half turn of hue takes red (hue 0) to cyan (hue 0.5).
    ExpectVecNear(Graded({1, 0, 0}, 0.5f, 0, 0), {0, 1, 1}, 1e-6f, "hue 0.5 turns red cyan");
    // Saturation −1 leaves grey at the value, the largest channel, 0.8.
    ExpectVecNear(Graded({0.8f, 0.4f, 0.2f}, 0, -1, 0), glm::vec3(0.8f), 1e-6f, "saturation -1");
    // Grey has hue 0; raising its saturation by 0.5 at value 0.5 gives (0.5, 0.25, 0.25).
    ExpectVecNear(Graded(glm::vec3(0.5f), 0, 0.5f, 0), {0.5f, 0.25f, 0.25f}, 1e-6f, "grey tinted red");
    // A hue shift against the textbook conversion: (0.8, 0.4, 0.2) has hue 1/18, saturation 0.75.
    ExpectVecNear(Graded({0.8f, 0.4f, 0.2f}, 0.3f, 0.1f, 0), TextbookHsvToRgb(1.0f / 18.0f + 0.3f, 0.85f, 0.8f), 1e-5f,
                  "hue 0.3, saturation +0.1");

    const glm::vec3 c(0.8f, 0.4f, 0.2f);
    // Luma with weights 0.3, 0.6, 0.1: 0.24 + 0.24 + 0.02 = 0.5.
    const float luma = 0.3f * c.r + 0.6f * c.g + 0.1f * c.b;
    // Vibrance −0.5 halves each channel's distance from luma: (0.65, 0.45, 0.35).
    ExpectVecNear(Graded(c, 0, 0, -0.5f), luma + (c - luma) * 0.5f, 1e-6f, "vibrance -0.5");
    // Vibrance +0.5: saturation raised by the weight of the hue, the hue and value kept.
    const float top = 0.8f, delta = 0.6f + 0.00001f, s = delta / top;
    // With red the largest channel, the sector position is (g − b) / delta, about 1/3.
    const float h6 = (0.4f - 0.2f) / delta;
    const float weight = delta * 1.0f;  // |H6| < 1
    // s is blended toward s^0.25 by half the weight: 0.7 · 0.75 + 0.3 · 0.9306 is about 0.804.
    const float s2 = (1 - weight * 0.5f) * s + weight * 0.5f * std::pow(s, 0.25f);
    ExpectVecNear(Graded(c, 0, 0, 0.5f), TextbookHsvToRgb(h6 / 6.0f, s2, top), 1e-5f, "vibrance +0.5");
    // A colour decoded from non-finite coefficients has no hue: vibrance leaves it as it is.
    EXPECT_TRUE(std::isnan(ApplyVibrance({NAN, 0.5f, 0.5f}, 0.5f).r));
}

TEST(SplatGrading, ColourEffectBlendsTheGradientByTheRamp) {
    ModelConstants1 m = PlainModel();
    m.model_effects_splatColor_enabled = 1;
    // A unit shape around the origin with f at its centre, so the falloff plays no part.
    m.splatColor_shape_halfSize = glm::vec4(1.0f);
    ConstantTables tables;
    tables.gradient = {0.2f, 0.4f, 0.6f};
    // Colour 0.5 with an SH factor of 2.
    const GradedColor start{{0.5f, 0.5f, 0.5f}, {2.0f, 2.0f, 2.0f}};
    const glm::vec3 f(0.0f);

    // Normal blending at a ramp of 1 gives the gradient itself with a zero SH factor.
    m.model_effects_splatColor_blending = 0;  // Normal at A = 1: the gradient, no SH
    GradedColor normal = ApplyColorEffect(start, f, m, tables);
    ExpectVecNear(normal.color, tables.gradient, 1e-6f, "normal");
    EXPECT_EQ(normal.shFactor, glm::vec3(0.0f));
    tables.ramps[kColorRamp] = 0.5f;
    // A ramp of 0.5 mixes halfway: 0.5 · 0.5 + 0.5 · 0.2 = 0.35 for red.
    ExpectVecNear(ApplyColorEffect(start, f, m, tables).color, {0.35f, 0.45f, 0.55f}, 1e-6f, "normal half");

    m.model_effects_splatColor_blending = 1;  // Add
    const GradedColor added = ApplyColorEffect(start, f, m, tables);
    // Add puts in the gradient times the ramp 0.5: 0.5 + 0.1 = 0.6, and leaves the SH factor as it
    // was.
    ExpectVecNear(added.color, {0.6f, 0.7f, 0.8f}, 1e-6f, "add");
    EXPECT_EQ(added.shFactor, start.shFactor);

    m.model_effects_splatColor_blending = 2;  // Multiply
    const GradedColor multiplied = ApplyColorEffect(start, f, m, tables);
    // Multiply blends the factor from 1 toward the gradient by the ramp: 0.6 for red, giving
    // colour 0.3 and SH factor 1.2.
    const glm::vec3 factor = glm::vec3(1.0f) + (tables.gradient - 1.0f) * 0.5f;
    ExpectVecNear(multiplied.color, 0.5f * factor, 1e-6f, "multiply");
    ExpectVecNear(multiplied.shFactor, 2.0f * factor, 1e-6f, "multiply SH");

    m.model_effects_splatColor_enabled = 0;
    // A disabled effect returns the colour exactly.
    EXPECT_EQ(ApplyColorEffect(start, f, m, tables).color, start.color);
}

TEST(SplatGrading, LightsAddTheirColourWithEitherFalloff) {
    tq::LightInfo smooth;
    smooth.mColor = {1.0f, 0.5f, 0.0f, 1.0f};
    smooth.mPosition = {3.0f, 0.0f, 0.0f, 1.0f};
    smooth.mIntensity = 2.0f;
    smooth.mFalloffType = tq::LightFalloff::Smooth;
    // At distance 3 with falloff distance 6: 1 / (1 + (3/6)²) = 0.8, times intensity 2 gives 1.6.
    smooth.mFalloffDistance = 6.0f;  // distance 3: 1 / (1 + 0.25)
    tq::LightInfo inverse = smooth;
    inverse.mColor = {0.0f, 0.0f, 1.0f, 1.0f};
    inverse.mIntensity = 1.0f;
    inverse.mFalloffType = tq::LightFalloff::InverseSquareClamped;
    // Distances below the start are clamped to it, giving 1 / 16.
    inverse.mFalloffStart = 4.0f;  // max(3, 4)² = 16
    tq::LightInfo none = inverse;
    none.mFalloffType = tq::LightFalloff::None;
    const std::vector<tq::LightInfo> lights{smooth, inverse, none};
    // Red and green come from the smooth light alone, (1.6, 0.8); blue is 1/16 from the
    // inverse-square light plus 1 from the light without falloff.
    ExpectVecNear(LightsColor(lights, glm::vec3(0.0f)), {1.6f, 0.8f, 1.0f / 16.0f + 1.0f}, 1e-6f, "lights");
}

// ---------------------------------------------------------------------------------------------
// Spherical harmonics, against real harmonics from associated Legendre polynomials with the
// Condon–Shortley phase (std::assoc_legendre leaves it out).

double RealHarmonic(int l, int m, const glm::dvec3& d) {
    // θ is the polar angle from +z; the clamp keeps acos in its domain when a normalised z drifts
    // past ±1.
    const double theta = std::acos(std::clamp(d.z, -1.0, 1.0));
    const double phi = std::atan2(d.y, d.x);
    const int am = std::abs(m);
    // Multiplies by (−1)^|m| to restore the Condon–Shortley phase.
    const double legendre = (am % 2 ? -1.0 : 1.0) * std::assoc_legendre(unsigned(l), unsigned(am), std::cos(theta));
    // tgamma(n + 1) = n!, so k = sqrt((2l + 1) / 4π · (l − |m|)! / (l + |m|)!).
    const double k = std::sqrt((2.0 * l + 1.0) / (4.0 * M_PI) * std::tgamma(l - am + 1) / std::tgamma(l + am + 1));
    if (m == 0) return k * legendre;
    // sqrt 2 for m ≠ 0, with cos for positive m and sin for negative m.
    return std::sqrt(2.0) * k * legendre * (m > 0 ? std::cos(am * phi) : std::sin(am * phi));
}

TEST(SplatHarmonics, EachCoefficientFollowsItsRealHarmonic) {
    // One of the directions is the pole (0, 0, 1), where φ comes from atan2(0, 0) = 0.
    const glm::vec3 directions[] = {glm::normalize(glm::vec3(0.3f, -0.5f, 0.8f)), glm::vec3(0, 0, 1),
                                    glm::normalize(glm::vec3(-1.0f, 0.2f, -0.4f))};
    const glm::vec3 value(1.0f, -2.0f, 0.5f);
    // Bands start at l = 1; the constant term is not among these coefficients.
    for (int l = 1; l <= 3; ++l) {
        for (int m = -l; m <= l; ++m) {
            // Band l starts at l² − 1: l = 1, m = −1 gives 0, and l = 3, m = 3 gives 14.
            const int index = l * l - 1 + (m + l);
            SHCoefficients sh{};
            // Only one coefficient is non-zero, so the result isolates that one harmonic.
            sh[index] = value;
            for (const glm::vec3& d : directions) {
                const float y = float(RealHarmonic(l, m, glm::dvec3(d)));
                for (uint32_t order = 0; order <= 3; ++order) {
                    // Orders below l must give zero, so EvaluateSH drops the bands above its
                    // order.
                    const glm::vec3 expected = int(order) >= l ? value * y : glm::vec3(0.0f);
                    ExpectVecNear(EvaluateSH(sh, order, d), expected, 1e-5f,
                                  "l " + std::to_string(l) + " m " + std::to_string(m) + " order " +
                                      std::to_string(order));
                }
            }
        }
    }
}

TEST(SplatHarmonics, RotatedInstanceEvaluatesInAssetSpaceScaledByTheGradingFactor) {
    // The instance is turned 90° about y; the camera at the origin sees the splat along +z.
    ViewCase view;
    // A 90° turn about y takes asset +z to world +x and asset +x to world −z.
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0));
    view.constants._MatrixTransform = turn;
    view.constants._MatrixWorldToObject = glm::inverse(turn);
    view.constants._MatrixMV = turn;
    view.constants._SHOrder = 1;
    // 6500 K gives a tint that is not white, so scaling by the grading factor shows in the result.
    view.model.model_effects_colorGrading_temperature = 6500.0f;
    DecodedSplat splat = FixtureSplat();
    // The asset position (−10, 0, 0), which the turn brings to (0, 0, 10) in front of the camera.
    splat.position = glm::vec3(glm::inverse(turn) * glm::vec4(0, 0, 10, 1));
    splat.color = {0.2f, 0.2f, 0.2f, 1.0f};
    splat.sh[1] = {0.1f, 0.2f, 0.3f};  // l 1, m 0: along the asset's z
    splat.sh[2] = {0.3f, 0.2f, 0.1f};  // l 1, m 1: along the asset's x
    const SplatViewData record = view.Run(splat);
    // From the camera towards the splat, in asset space.
    const glm::dvec3 dir = glm::normalize(glm::dvec3(glm::inverse(turn) * glm::vec4(0, 0, 1, 0)));
    const glm::vec3 tint = TemperatureColor(6500.0f);
    const glm::vec3 sh = tint * (splat.sh[1] * float(RealHarmonic(1, 0, dir)) + splat.sh[2] * float(RealHarmonic(1, 1, dir)));
    // The base colour 0.2 times the tint, plus the tinted SH sum, clamped to [0, 1].
    const glm::vec3 expected = glm::clamp(splat.color.r * tint + sh, 0.0f, 1.0f);
    // The tolerance 1e-3 absorbs rounding to half precision.
    EXPECT_NEAR(mtl::HalfToFloat(uint16_t(record.color[0] >> 16)), expected.r, 1e-3f);
    EXPECT_NEAR(mtl::HalfToFloat(uint16_t(record.color[0] & 0xFFFFu)), expected.g, 1e-3f);
    EXPECT_NEAR(mtl::HalfToFloat(uint16_t(record.color[1] >> 16)), expected.b, 1e-3f);
}

}  // namespace
