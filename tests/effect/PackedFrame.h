#pragma once

// One frame's packed parameters, packed by the effect's packer on the calling thread and read
// back by name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/PluginState.h"

namespace effect_test {

class PackedFrame {
public:
    PackedFrame(const tq::ParameterPacker& packer, const tq::ParameterCurrentValueGetter& getter);

    uint64_t PartSize() const { return mPartSize; }
    std::vector<std::string> Names() const;
    // The bytes of the named structure.
    std::string Bytes(std::string_view pack) const;
    float Float(std::string_view pack, size_t offset) const;
    int32_t Int(std::string_view pack, size_t offset) const;
    // Four floats from the offset (a Vec3 member and its padding word, or a Vec4).
    glm::vec4 Vec4(std::string_view pack, size_t offset) const;

private:
    tq::PluginState mState;
    uint64_t mPartSize = 0;
    std::unique_ptr<tq::PackedParameters> mPacked;
};

}  // namespace effect_test
