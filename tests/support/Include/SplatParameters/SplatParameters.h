#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <glm/vec4.hpp>

#include "PluginBase/PluginState.h"
#include "PluginBase/RenderRecords.h"
#include "SplatRecords.h"

// The packed structures the splat renderer reads, built by hand for tests: "CommonCpp" and,
// for model numbers 1 to 10, "ModelConstants{}", "ModelCpp{}", "NoiseConstants{}", "Ramps{}" and
// "Gradients{}", in the effect's layouts. Defaults: Z-depth off, every effect off, every ramp 1,
// white gradients, 6600 K (a temperature tint of 1), shape half sizes 1.
namespace splattest {

inline constexpr uint32_t kRampSamples = 1024;
inline constexpr uint32_t kRampRows = 7;
inline constexpr int32_t kModelNumbers = 10;

class SplatParameters {
public:
    SplatParameters();

    CommonCpp& Common() { return mCommon; }
    // A model number's structures.
    ModelConstants1& Model(int32_t number) { return Packs(number).model; }
    NoiseConstants1& Noise(int32_t number) { return Packs(number).noise; }
    std::span<uint8_t, 256> ModelCpp(int32_t number) { return Packs(number).cpp; }
    std::span<float, kRampSamples> Ramp(int32_t number, uint32_t row);
    std::span<glm::vec4, kRampSamples> Gradient(int32_t number) { return Packs(number).gradient; }

    // Leaves the structure of that name out of the table.
    void Omit(const std::string& name) { mOmitted.insert(name); }

    // The table of every structure but those omitted; it points into this object and is
    // rebuilt by each call.
    const tq::PackedParameters& Packed();

private:
    struct ModelPacks {
        ModelConstants1 model{};
        NoiseConstants1 noise{};
        std::array<uint8_t, 256> cpp{};
        std::array<float, kRampRows * kRampSamples> ramps{};
        std::array<glm::vec4, kRampSamples> gradient{};
    };

    ModelPacks& Packs(int32_t number);
    void Add(tq::PackedParameters& table, const std::string& name, const void* data, uint64_t size);

    CommonCpp mCommon{};
    std::map<int32_t, std::unique_ptr<ModelPacks>> mModels;
    std::set<std::string> mOmitted;
    std::deque<std::string> mNames;
    std::optional<tq::PackedParameters> mPacked;
};

// A whole width × height frame at render scale 1, bottom-left origin, seen by a perspective
// camera at the origin looking along +z (the view is the identity). No packed parameters.
tq::DrawInfo PerspectiveFrame(int32_t width, int32_t height, float focal, float nearPlane, float farPlane);

}  // namespace splattest
