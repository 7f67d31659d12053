/*
 * Checks sh::Rotation's per-band matrices against known cases and mathematical properties, and
 * checks its Apply against those same matrices. Matrices are row-major MatrixXd values read
 * through At, and the small helpers multiply, transpose and build identities so band products can
 * be compared within tolerances. Random rotations come from seeded generators, so every run checks
 * the same quaternions. Band l is a (2l+1)-square matrix, and its coefficients sit at indices l²
 * to (l+1)²−1 of a coefficient list, the layout both Apply and the basis checks rely on.
 */
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "SphericalHarmonicsRotation.h"
#include "SplatReference/SHEvaluator.h"

namespace {

using Matrix = sh::Rotation::MatrixXd;

// Row-major: element (r, c) is at r × mCols + c.
float At(const Matrix& m, uint32_t r, uint32_t c) { return m.mData[r * m.mCols + c]; }

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix product{a.mRows, b.mCols, std::vector<float>(a.mRows * b.mCols, 0.0f)};
    for (uint32_t r = 0; r < a.mRows; ++r)
        for (uint32_t c = 0; c < b.mCols; ++c) {
            // Sums in double and rounds once, so the product adds little error to the tolerances
            // it is compared with.
            double sum = 0;
            for (uint32_t k = 0; k < a.mCols; ++k) sum += double(At(a, r, k)) * At(b, k, c);
            product.mData[r * b.mCols + c] = static_cast<float>(sum);
        }
    return product;
}

Matrix Transposed(const Matrix& m) {
    // The transpose swaps the dimensions, so element (r, c) of m lands at row c of a matrix with
    // m.mRows columns.
    Matrix t{m.mCols, m.mRows, std::vector<float>(m.mData.size())};
    for (uint32_t r = 0; r < m.mRows; ++r)
        for (uint32_t c = 0; c < m.mCols; ++c) t.mData[c * m.mRows + r] = At(m, r, c);
    return t;
}

void ExpectNear(const Matrix& actual, const Matrix& expected, float tolerance) {
    ASSERT_EQ(actual.mRows, expected.mRows);
    ASSERT_EQ(actual.mCols, expected.mCols);
    for (size_t i = 0; i < actual.mData.size(); ++i) {
        EXPECT_NEAR(actual.mData[i], expected.mData[i], tolerance) << "element " << i;
    }
}

Matrix Identity(uint32_t size) {
    Matrix m{size, size, std::vector<float>(size * size, 0.0f)};
    for (uint32_t i = 0; i < size; ++i) m.mData[i * size + i] = 1.0f;
    return m;
}

std::vector<glm::quat> RandomUnitQuaternions(int count) {
    // Four normal components, normalized, give uniformly distributed unit quaternions; the fixed
    // seed makes the set identical on every run.
    std::mt19937 generator(11);
    std::normal_distribution<float> normal;
    std::vector<glm::quat> quaternions;
    for (int i = 0; i < count; ++i) {
        quaternions.push_back(glm::normalize(glm::quat(normal(generator), normal(generator), normal(generator),
                                                       normal(generator))));
    }
    return quaternions;
}

TEST(SphericalHarmonicsRotation, IdentityAndTheBandOneExamples) {
    const sh::Rotation identity(3, glm::quat(1, 0, 0, 0));
    // The identity quaternion must give identity bands 0 through 3, of sizes 1, 3, 5 and 7.
    for (int l = 0; l <= 3; ++l) ExpectNear(identity.band_rotation(l), Identity(2 * l + 1), 1e-7f);

    // glm::quat takes w first, so (√½, 0, 0, √½) is a quarter turn about z and (0, 0, 0, 1) is a
    // half turn about z; each band-1 matrix is written out row-major.
    const float half = std::sqrt(0.5f);
    ExpectNear(sh::Rotation(1, glm::quat(half, 0, 0, half)).band_rotation(1),
               Matrix{3, 3, {0, 0, -1, 0, 1, 0, 1, 0, 0}}, 1e-6f);
    ExpectNear(sh::Rotation(1, glm::quat(0, 0, 0, 1)).band_rotation(1),
               Matrix{3, 3, {-1, 0, 0, 0, 1, 0, 0, 0, -1}}, 1e-7f);
}

TEST(SphericalHarmonicsRotation, LowOrdersHoldBandsZeroAndOne) {
    // Orders 0 and 1 both build bands 0 and 1, and asking either one for band 2 throws
    // out_of_range.
    for (int order : {0, 1}) {
        const sh::Rotation rotation(order, glm::quat(1, 0, 0, 0));
        EXPECT_EQ(rotation.band_rotation(0).mData, std::vector<float>{1.0f});
        EXPECT_EQ(rotation.band_rotation(1).mRows, 3u);
        EXPECT_THROW(rotation.band_rotation(2), std::out_of_range);
    }
}

TEST(SphericalHarmonicsRotation, BandsAreOrthogonalAndCompose) {
    const auto quaternions = RandomUnitQuaternions(8);
    // Pairs consecutive random quaternions, giving seven pairs from eight.
    for (size_t i = 0; i + 1 < quaternions.size(); ++i) {
        const glm::quat q1 = quaternions[i], q2 = quaternions[i + 1];
        const sh::Rotation r1(3, q1), r2(3, q2), r12(3, q1 * q2);
        for (int l = 1; l <= 3; ++l) {
            SCOPED_TRACE(l);
            const Matrix& b = r1.band_rotation(l);
            // Each band of a rotation is orthogonal: B × Bᵀ = I.
            ExpectNear(Multiply(b, Transposed(b)), Identity(2 * l + 1), 1e-5f);
            // Rotating by q1·q2 gives the band product in the opposite order, band(q2) × band(q1).
            ExpectNear(r12.band_rotation(l), Multiply(r2.band_rotation(l), r1.band_rotation(l)), 1e-5f);
        }
    }
}

// Rotated coefficients evaluated at d equal the original ones evaluated at R(q) d.
TEST(SphericalHarmonicsRotation, TurnsCoefficientsWithTheRotation) {
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const glm::quat& q : RandomUnitQuaternions(20)) {
        const sh::Rotation rotation(3, q);
        // turn is the rotation matrix R of q, applied to d to give the second evaluation point.
        const glm::mat3 turn = glm::mat3_cast(q);
        const glm::vec3 d = glm::normalize(glm::vec3(uniform(generator), uniform(generator), uniform(generator)));
        const auto basisAtD = splatref::SHBasis(d);
        const auto basisAtRd = splatref::SHBasis(turn * d);
        for (int l = 1; l <= 3; ++l) {
            const Matrix& band = rotation.band_rotation(l);
            std::vector<float> c(2 * l + 1);
            for (float& value : c) value = uniform(generator);
            double rotated = 0, original = 0;
            // Band l's 2l+1 basis values sit at l·l+i; rotated sums (B c)ᵢ Yᵢ(d), and original
            // sums cᵢ Yᵢ(R d).
            for (int i = 0; i < 2 * l + 1; ++i) {
                double bc = 0;
                for (int j = 0; j < 2 * l + 1; ++j) bc += At(band, i, j) * c[j];
                rotated += bc * basisAtD[l * l + i];
                original += c[i] * basisAtRd[l * l + i];
            }
            EXPECT_NEAR(rotated, original, 1e-5) << "band " << l;
        }
    }
}

TEST(SphericalHarmonicsRotation, ApplyResizesAndRotatesUpToTheOrder) {
    const sh::Rotation rotation(3, glm::quat(0, 0, 0, 1));
    // Twenty coefficients are more than order 3's 16, and the result starts with only 4 entries.
    std::vector<glm::vec3> coefficients(20, glm::vec3(1.0f, 2.0f, 3.0f));
    std::vector<glm::vec3> result(4, glm::vec3(9.0f));
    // Apply resizes result to the length of coefficients, here from 4 to 20.
    rotation.Apply(coefficients, result);
    ASSERT_EQ(result.size(), 20u);
    for (int l = 0; l <= 3; ++l) {
        const std::vector<glm::vec3> band(coefficients.begin() + l * l, coefficients.begin() + (l + 1) * (l + 1));
        // Each band's slice must equal band_rotation(l) applied to the same slice exactly, not
        // just within a tolerance.
        const auto expected = rotation.band_rotation(l) * band;
        for (int i = 0; i < 2 * l + 1; ++i) EXPECT_EQ(result[l * l + i], expected[i]) << l << " " << i;
    }
    // Entries 16 to 19 lie beyond order 3; Apply leaves them as the resize made them, which is
    // zero.
    for (size_t i = 16; i < 20; ++i) EXPECT_EQ(result[i], glm::vec3(0.0f)) << i;
    // 180 degrees about z turns band-1 coefficient m = -1 and m = 1 around.
    EXPECT_EQ(result[1], -coefficients[1]);
    EXPECT_EQ(result[2], coefficients[2]);

    // Here result already has the coefficients' length, so nothing is resized and the entries past
    // 16 keep their 7s.
    std::vector<glm::vec3> sameLength(20, glm::vec3(7.0f));
    rotation.Apply(coefficients, sameLength);
    EXPECT_EQ(sameLength[19], glm::vec3(7.0f));  // not resized, beyond the order: untouched
}

}  // namespace
