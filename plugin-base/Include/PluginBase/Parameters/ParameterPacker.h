#pragma once

#include <cstdint>

namespace tq {

struct PluginStatePart;
class PackedParameters;

// Turns parameter values into the named GPU structures of a state's packed-parameters part, and
// reads them back. The part: a uint64 count, count records of four uint64 {name offset, name
// length, data offset, data size} counted from the part's first byte, then the names and the
// structures' bytes; nothing is aligned.
class ParameterPacker {
public:
    static constexpr uint64_t kCountSize = 8;
    static constexpr uint64_t kRecordSize = 32;

    // Adds each structure of the part to out, in record order. An empty part holds none; a
    // count or record that reaches outside the part fails.
    static void Unpack(const PluginStatePart& part, PackedParameters& out);
};

}  // namespace tq
