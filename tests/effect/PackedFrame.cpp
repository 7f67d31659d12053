/*
 * Packs one frame's parameter values into a packed-parameters part held in the object's own plugin
 * state, reads that part back into a PackedParameters object, and keeps both together so it can be
 * queried later. Bytes copies a named structure out as a string. Float, Int and Vec4 copy a value
 * of their size from that string at a byte offset.
 */
#include "PackedFrame.h"

#include <cstring>

namespace effect_test {

PackedFrame::PackedFrame(const tq::ParameterPacker& packer, const tq::ParameterCurrentValueGetter& getter) {
    {
        // The braces end this packer before MakeUnpacker reads mState, so the read-back sees the
        // part that was just packed.
        tq::PluginStatePacker part = mState.MakePacker(tq::PluginStatePart::Type::PackedParameters);
        packer.PackFromGetter(part, getter);
    }
    const tq::PluginStatePart part = mState.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters);
    mPartSize = part.mSize;
    mPacked = std::make_unique<tq::PackedParameters>(part);
}

std::vector<std::string> PackedFrame::Names() const {
    return {mPacked->GetStructNames().begin(), mPacked->GetStructNames().end()};
}

std::string PackedFrame::Bytes(std::string_view pack) const {
    const auto& info = mPacked->GetStructInfoByName(pack);
    return std::string(reinterpret_cast<const char*>(info.mData), info.mSize);
}

float PackedFrame::Float(std::string_view pack, size_t offset) const {
    float value;
    // memcpy copies the value without needing the offset to be aligned; the temporary string from
    // Bytes lives until the end of the statement.
    std::memcpy(&value, Bytes(pack).data() + offset, sizeof(value));
    return value;
}

int32_t PackedFrame::Int(std::string_view pack, size_t offset) const {
    int32_t value;
    std::memcpy(&value, Bytes(pack).data() + offset, sizeof(value));
    return value;
}

glm::vec4 PackedFrame::Vec4(std::string_view pack, size_t offset) const {
    glm::vec4 value;
    std::memcpy(&value, Bytes(pack).data() + offset, sizeof(value));
    return value;
}

}  // namespace effect_test
