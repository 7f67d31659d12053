#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "PluginBase/MakeUnique.h"

namespace tq {

// The 128-bit key of the compute cache: an MD5 digest in its own byte order.
struct ComputeKey {
    std::array<uint8_t, 16> mBytes{};

    bool operator==(const ComputeKey&) const = default;
};

// Combines the key's four little-endian 32-bit words into a table hash.
struct ComputeKeyHash {
    size_t operator()(const ComputeKey& key) const noexcept;
};

// Derives cache keys from the bytes a creator feeds it.
class HasherBase {
public:
    class State {
    public:
        virtual ~State() = default;
        virtual void AddBytes(const void* data, uint32_t size) = 0;
        virtual ComputeKey Finish() = 0;
    };

    virtual ~HasherBase() = default;
    virtual UniquePtr<State> CreateState() const = 0;

    // The MD5 hasher.
    static UniquePtr<HasherBase> Make();
};

}  // namespace tq
