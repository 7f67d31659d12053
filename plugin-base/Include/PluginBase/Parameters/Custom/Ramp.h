#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "PluginBase/Parameters/Custom/CustomBase.h"

namespace tq {

// A scalar curve over [0, 1]: keys (x, y) in ascending x and one interpolation for every
// segment. Its text form is a compact JSON object {"interpolation","keys","type"}.
class Ramp : public CustomBase {
public:
    // The ramp kind: the editor offers all interpolations for 0, linear and hold for 1.
    enum RampType : uint32_t {};
    enum Interpolation : uint32_t { Cosine = 0, Linear = 1, Hold = 2, Bezier = 3 };

    // The default value: kind 0, cosine, 1.0 everywhere.
    Ramp() : Ramp(RampType(0), 1.0f, 1.0f) {}
    Ramp(RampType type, float y0, float y1);

    std::string GetType() const override { return "Ramp"; }
    UniquePtr<CustomBase> Clone() const override;
    UniquePtr<CustomBase> Interpolate(const CustomBase& other, double t) const override;
    bool IsEqual(const CustomBase& other) const override;
    std::string ToString() const override;
    void FromString(std::string_view text) override;

    // The value at x, clamped to [0, 1]; 1.0 without keys or for an unknown interpolation.
    float GetValueAt(float x) const;
    // n positions in [0, 1] whose density follows the curve.
    std::vector<float> Distribute(int n) const;
    bool operator==(const Ramp& other) const;
    // Replaces this ramp by the blend of a (t = 0) and b (t = 1).
    void Interpolate(double t, const Ramp& a, const Ramp& b);

    // Binary form: u32 type, u32 interpolation, u32 count, then (x, y) floats. Returns its size;
    // writes it when `out` is not null.
    long ToBin(void* out) const;
    void FromBin(long size, const void* data);

    RampType mType = RampType(0);
    Interpolation mInterpolation = Cosine;
    std::map<float, float> mKeys;
};

}  // namespace tq
