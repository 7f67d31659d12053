/*
 * Builds one rotation matrix per real spherical-harmonics band from a unit quaternion and applies
 * the matrices to RGB coefficient vectors. Band 0 is the 1×1 identity. Band 1 is written directly
 * from the quaternion. Each band l ≥ 2 is derived by BandRecursion from band 1 and band l − 1, so
 * the constructor must build the bands in increasing order. Apply multiplies each band's
 * (2l+1)-square matrix against the slice of coefficients that starts at index l².
 */
#include "SphericalHarmonicsRotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace sh {
namespace {

using MatrixXd = Rotation::MatrixXd;

// Coefficients below this are exactly zero; their terms would address outside the lower band.
constexpr double kZeroCoefficient = 32.0 * 0x1.0p-52;

// Row-major size × size matrix of zeros; size 3 gives nine floats.
MatrixXd MakeSquare(uint32_t size) { return {size, size, std::vector<float>(size * size, 0.0f)}; }

// Element (a, b) of a band-l matrix with a, b in -l .. l.
double Centred(const MatrixXd& band, int l, int a, int b) {
    // Shifting a and b by l puts centre index 0 at row and column l; for l = 1, (−1, 1) reads
    // mData[0 * 3 + 2].
    return static_cast<double>(band.mData[static_cast<size_t>((a + l) * (2 * l + 1) + (b + l))]);
}

MatrixXd BandOne(const glm::vec4& q) {
    // The quaternion arrives packed as (w, x, y, z), the order the constructor stores it in.
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    MatrixXd band = MakeSquare(3);
    // The 1 − 2(…) diagonal form holds only for a unit quaternion, and nothing here normalises q.
    band.mData = {1 - 2 * (x * x + z * z), -2 * (w * x + y * z),   2 * (x * y - w * z),
                  -2 * (y * z - w * x),    1 - 2 * (x * x + y * y), -2 * (w * y + x * z),
                  2 * (x * y + w * z),     -2 * (x * z - w * y),   1 - 2 * (y * y + z * z)};
    return band;
}

// The recursion of Ivanic and Ruedenberg for band l from band 1 and band l - 1.
class BandRecursion {
public:
    // Holds references, not copies, so both matrices must outlive this object.
    BandRecursion(const MatrixXd& one, const MatrixXd& previous, int l)
        : mOne(one), mPrevious(previous), mL(l) {}

    MatrixXd Build() const {
        const int l = mL;
        MatrixXd band = MakeSquare(static_cast<uint32_t>(2 * l + 1));
        for (int m = -l; m <= l; ++m) {
            for (int n = -l; n <= l; ++n) {
                band.mData[static_cast<size_t>((m + l) * (2 * l + 1) + (n + l))] =
                    static_cast<float>(Element(m, n));
            }
        }
        return band;
    }

private:
    // For l = 2 and m = 2, u has the factor (l − m) = 0 and w has (l − |m|) = 0, so only v is
    // non-zero and only V is evaluated.
    double Element(int m, int n) const {
        const int l = mL;
        const int absM = std::abs(m);
        const double d = m == 0 ? 1.0 : 0.0;
        // At the edge columns |n| = l the usual (l + n)(l − n) is zero, so 2l(2l − 1) replaces it;
        // for l = 2, n = ±2 gives 12 and n = 1 gives 3.
        const double denom = std::abs(n) == l ? 2.0 * l * (2 * l - 1) : double(l + n) * (l - n);
        double u = std::sqrt(double(l + m) * (l - m) / denom);
        // The factor (1 + d) doubles the radicand at m = 0, and (1 − 2d) flips the sign there.
        double v = 0.5 * std::sqrt((1 + d) * (l + absM - 1) * (l + absM) / denom) * (1 - 2 * d);
        // The factor (1 − d) makes w zero at m = 0, so W(0, n) is never used.
        double w = -0.5 * std::sqrt(double(l - absM - 1) * (l - absM) / denom) * (1 - d);
        if (std::abs(u) >= kZeroCoefficient) u *= U(m, n);
        if (std::abs(v) >= kZeroCoefficient) v *= V(m, n);
        if (std::abs(w) >= kZeroCoefficient) w *= W(m, n);
        return u + v + w;
    }

    // Column b = ±l does not exist in band l − 1, so it is mixed from that band's columns ±(l − 1)
    // through band-1 columns ±1. Row a must stay within −(l − 1) .. l − 1 for Centred to stay
    // inside band l − 1.
    double P(int i, int a, int b) const {
        const int l = mL;
        const int p = l - 1;
        if (b == l) {
            return Centred(mOne, 1, i, 1) * Centred(mPrevious, p, a, p) -
                   Centred(mOne, 1, i, -1) * Centred(mPrevious, p, a, -p);
        }
        if (b == -l) {
            return Centred(mOne, 1, i, 1) * Centred(mPrevious, p, a, -p) +
                   Centred(mOne, 1, i, -1) * Centred(mPrevious, p, a, p);
        }
        return Centred(mOne, 1, i, 0) * Centred(mPrevious, p, a, b);
    }

    double U(int m, int n) const { return P(0, m, n); }

    double V(int m, int n) const {
        if (m == 0) return P(1, 1, n) + P(-1, -1, n);
        if (m > 0) {
            const double delta = m == 1 ? 1.0 : 0.0;
            // At m = 1 the second term drops and the first is scaled by √2.
            return P(1, m - 1, n) * std::sqrt(1 + delta) - P(-1, -m + 1, n) * (1 - delta);
        }
        const double delta = m == -1 ? 1.0 : 0.0;
        // At m = −1 the first term drops and the second is scaled by √2.
        return P(1, m + 1, n) * (1 - delta) + P(-1, -m - 1, n) * std::sqrt(1 + delta);
    }

    double W(int m, int n) const {
        if (m == 0) return 0.0;
        if (m > 0) return P(1, m + 1, n) + P(-1, -m - 1, n);
        return P(1, m - 1, n) - P(-1, -m + 1, n);
    }

    const MatrixXd& mOne;
    const MatrixXd& mPrevious;
    int mL;
};

}  // namespace

// Each float element scales a whole RGB triple. Entries of v beyond mCols are ignored, and a
// shorter v throws before any work is done.
std::vector<glm::vec3> Rotation::MatrixXd::operator*(const std::vector<glm::vec3>& v) const {
    if (v.size() < mCols) {
        throw std::out_of_range("The vector is shorter than the matrix has columns.");
    }
    std::vector<glm::vec3> product(mRows, glm::vec3(0.0f));
    for (uint32_t r = 0; r < mRows; ++r) {
        for (uint32_t c = 0; c < mCols; ++c) {
            product[r] += mData[static_cast<size_t>(r) * mCols + c] * v[c];
        }
    }
    return product;
}

Rotation::Rotation(int order, const glm::quat& rotation)
    : mOrder(order), mRotation(rotation.w, rotation.x, rotation.y, rotation.z) {
    // Bands 0 and 1 are always built, even for an order below 1. Reserving capacity keeps
    // mBandRotations[1] and [l − 1] in place while later bands are pushed.
    mBandRotations.reserve(static_cast<size_t>(std::max(order, 1) + 1));
    mBandRotations.push_back({1, 1, {1.0f}});
    mBandRotations.push_back(BandOne(mRotation));
    for (int l = 2; l <= order; ++l) {
        // Build finishes before push_back stores its result.
        mBandRotations.push_back(BandRecursion(mBandRotations[1], mBandRotations[l - 1], l).Build());
    }
}

const Rotation::MatrixXd& Rotation::band_rotation(int l) const {
    // at() throws std::out_of_range for any l outside 0 .. max(order, 1).
    return mBandRotations.at(static_cast<size_t>(l));
}

void Rotation::Apply(const std::vector<glm::vec3>& coefficients,
                     std::vector<glm::vec3>& result) const {
    // When the lengths already match, result is not cleared, so entries past the last rotated band
    // keep their earlier values.
    if (result.size() != coefficients.size()) {
        result.assign(coefficients.size(), glm::vec3(0.0f));
    }
    // Band l occupies indices l² .. (l+1)² − 1. With order ≥ 2, ten coefficients rotate bands 0 to
    // 2 and leave index 9 untouched. The result must be a different vector from the coefficients,
    // because each row's write would alter inputs still read by later rows.
    for (int l = 0; l <= mOrder && size_t((l + 1) * (l + 1)) <= coefficients.size(); ++l) {
        const MatrixXd& band = mBandRotations[static_cast<size_t>(l)];
        const size_t first = static_cast<size_t>(l * l);
        for (uint32_t i = 0; i < band.mRows; ++i) {
            glm::vec3 sum(0.0f);
            for (uint32_t j = 0; j < band.mCols; ++j) {
                sum += band.mData[i * band.mCols + j] * coefficients[first + j];
            }
            result[first + i] = sum;
        }
    }
}

}  // namespace sh
