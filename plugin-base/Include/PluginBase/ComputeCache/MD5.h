#pragma once

#include <array>
#include <cstdint>

namespace tq {

// The MD5 message digest (RFC 1321). Feed bytes with update, then finalize and read the digest.
class MD5 {
public:
    using Digest = std::array<uint8_t, 16>;

    MD5() { init(); }

    void init();
    void update(const uint8_t* data, uint32_t size);
    // Pads the message and computes the digest; a second call does nothing.
    void finalize();

    const Digest& digest() const { return mDigest; }

private:
    void transform(const uint8_t block[64]);
    static void encode(uint8_t* output, const uint32_t* input, uint32_t size);
    static void decode(uint32_t* output, const uint8_t* input, uint32_t size);

    std::array<uint32_t, 4> mState{};
    uint64_t mBitCount = 0;
    std::array<uint8_t, 64> mBuffer{};
    Digest mDigest{};
    bool mFinalized = false;
};

}  // namespace tq
