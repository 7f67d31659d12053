#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// Rotation matrices of real spherical-harmonics bands for a rotation quaternion.
namespace sh {

class Rotation {
public:
    // A dense float matrix, row by row: element (r, c) is mData[r * mCols + c].
    struct MatrixXd {
        uint32_t mRows = 0;
        uint32_t mCols = 0;
        std::vector<float> mData;

        // Entry r = sum over c of (r, c) × v[c]; v must hold at least mCols entries.
        std::vector<glm::vec3> operator*(const std::vector<glm::vec3>& v) const;
    };

    // Builds the matrices of bands 0 .. max(order, 1) for a unit quaternion.
    Rotation(int order, const glm::quat& rotation);

    const MatrixXd& band_rotation(int l) const;

    // Rotates RGB coefficients (global index l² + l + m) band by band up to the order; result is
    // first resized to the coefficients' length with zeros when it differs. Only bands that the
    // coefficients hold completely are rotated.
    void Apply(const std::vector<glm::vec3>& coefficients, std::vector<glm::vec3>& result) const;

private:
    int mOrder;
    glm::vec4 mRotation;  // (w, x, y, z)
    std::vector<MatrixXd> mBandRotations;
};

}  // namespace sh
