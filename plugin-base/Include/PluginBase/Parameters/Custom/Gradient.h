#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <nlohmann/json_fwd.hpp>

#include "PluginBase/Parameters/Custom/CustomBase.h"

namespace tq {

// An RGB colour curve over [0, 1]: keys at positions, each with a colour and the blend of the
// segment that starts at it. Its text form is a compact JSON object {"interactInfo"?,"keys"}.
class Gradient : public CustomBase {
public:
    enum KeyType : uint32_t { Linear = 0, Smooth = 1, Hold = 2 };

    struct Key {
        KeyType mType = Smooth;
        glm::vec3 mColor{0.0f};
    };

    // The default value: smooth keys at 0 and 1, both white.
    Gradient() : Gradient(Smooth, glm::vec3(1.0f), glm::vec3(1.0f)) {}
    Gradient(KeyType type, glm::vec3 c0, glm::vec3 c1);

    std::string GetType() const override { return "Gradient"; }
    UniquePtr<CustomBase> Clone() const override;
    UniquePtr<CustomBase> Interpolate(const CustomBase& other, double t) const override;
    bool IsEqual(const CustomBase& other) const override;
    std::string ToString() const override;
    void FromString(std::string_view text) override;

    // The colour at x; `type` (when not null) receives the key type found there, except inside
    // a segment that is not Hold, where it is left alone.
    glm::vec3 GetValueAt(float x, KeyType* type) const;
    // out[i] = (GetValueAt(i / (n - 1)), 1) for i < n; n = 1 samples position 0.
    void GetSamples(glm::vec4* out, int n) const;
    bool operator==(const Gradient& other) const;
    // Takes over the keys of a blended with b at t and empties the interact information.
    void Interpolate(double t, const Gradient& a, const Gradient& b);

    long ToBin(void* out) const;
    void FromBin(long size, const void* data);

    std::map<float, Key> mKeys;
    // JSON text kept for the Gradient editor; empty when there is none.
    std::string mInteractInfo;
};

void to_json(nlohmann::json& json, const Gradient::Key& key);
void from_json(const nlohmann::json& json, Gradient::Key& key);

}  // namespace tq
