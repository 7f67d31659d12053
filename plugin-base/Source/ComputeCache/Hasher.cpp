/*
 * Builds cache keys by passing every byte a state is given through MD5, and hashes those 16-byte
 * keys down to a size_t for the cache's unordered maps. CreateState gives each key its own fresh
 * state; AddBytes may be called any number of times, then Finish closes the digest.
 */
#include "PluginBase/ComputeCache/Hasher.h"

#include "PluginBase/ComputeCache/MD5.h"

namespace tq {

// The MD5 hasher behind HasherBase::Make.
class Hasher final : public HasherBase {
public:
    class HasherState final : public HasherBase::State {
    public:
        void AddBytes(const void* data, uint32_t size) override {
            mMD5.update(static_cast<const uint8_t*>(data), size);
        }

        // Calling Finish a second time returns the same digest, and bytes added after Finish are
        // ignored, because MD5 skips finalize and update once finished.
        ComputeKey Finish() override {
            mMD5.finalize();
            return ComputeKey{mMD5.digest()};
        }

    private:
        MD5 mMD5;
    };

    UniquePtr<State> CreateState() const override { return MakeUnique<HasherState>(); }
};

// Reads the key as four little-endian words, offsets each by a constant and mixes it into seed
// with shifts, so all 16 bytes affect the bucket.
size_t ComputeKeyHash::operator()(const ComputeKey& key) const noexcept {
    uint64_t seed = 4;
    for (size_t i = 0; i < 16; i += 4) {
        const uint32_t word = static_cast<uint32_t>(key.mBytes[i]) | (static_cast<uint32_t>(key.mBytes[i + 1]) << 8) |
                              (static_cast<uint32_t>(key.mBytes[i + 2]) << 16) |
                              (static_cast<uint32_t>(key.mBytes[i + 3]) << 24);
        const uint32_t mixedWord = word + 0x9E3779B9u;  // wraps at 32 bits
        seed ^= static_cast<uint64_t>(mixedWord) + (seed << 6) + (seed >> 2);
    }
    // On a 32-bit size_t only the low half of seed is kept.
    return static_cast<size_t>(seed);
}

UniquePtr<HasherBase> HasherBase::Make() { return MakeUnique<Hasher>(); }

}  // namespace tq
