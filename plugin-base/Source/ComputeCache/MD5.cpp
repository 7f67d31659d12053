/*
 * Computes the MD5 digest of a byte stream in 64-byte blocks. init resets the state words, bit
 * count, buffer and digest. update keeps partial blocks in mBuffer and runs transform on each full
 * block, whether that block is in the buffer or still in the input. finalize pads the stream,
 * appends its bit length, writes the state into mDigest as bytes and marks the object finished;
 * after that, update and finalize do nothing. encode and decode convert between little-endian
 * bytes and 32-bit words.
 */
#include "PluginBase/ComputeCache/MD5.h"

#include <cstring>

namespace tq {

namespace {

// Starting values of the four state words, copied in by init.
constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step left rotations, four per round.
constexpr uint32_t kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// kSines[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Called only with kShifts values, all between 4 and 23.
constexpr uint32_t RotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void MD5::init() {
    std::memcpy(mState.data(), kInitialState, sizeof(kInitialState));
    mBitCount = 0;
    mBuffer.fill(0);
    mDigest.fill(0);
    mFinalized = false;
}

void MD5::update(const uint8_t* data, uint32_t size) {
    if (mFinalized || size == 0) {
        return;
    }
    // Bytes already waiting in mBuffer: the byte count modulo 64. After 70 bytes, mBitCount is
    // 560, giving 6.
    uint32_t index = static_cast<uint32_t>((mBitCount >> 3) & 63);
    mBitCount += static_cast<uint64_t>(size) << 3;
    const uint32_t room = 64 - index;
    uint32_t consumed = 0;
    // Trace with index 6 and size 130. Room is 58, so the buffer is filled and transformed and
    // consumed becomes 58. The loop transforms data+58 and consumed becomes 122; 185 is not below
    // 130, so the loop stops. The last 8 bytes go to mBuffer[0]. Check: 6 + 130 = 2·64 + 8.
    if (size >= room) {
        std::memcpy(&mBuffer[index], data, room);
        transform(mBuffer.data());
        for (consumed = room; consumed + 63 < size; consumed += 64) {
            transform(data + consumed);
        }
        index = 0;
    }
    std::memcpy(&mBuffer[index], data + consumed, size - consumed);
}

void MD5::finalize() {
    if (mFinalized) {
        return;
    }
    uint8_t bits[8];
    const uint32_t counts[2] = {static_cast<uint32_t>(mBitCount), static_cast<uint32_t>(mBitCount >> 32)};
    // The length is encoded before padding because the padding passes through update, which raises
    // mBitCount.
    encode(bits, counts, 8);

    // Pad with 0x80 and zeros up to 56 bytes modulo 64, then append the bit length.
    static constexpr uint8_t kPadding[64] = {0x80};
    const uint32_t index = static_cast<uint32_t>((mBitCount >> 3) & 63);
    // Brings the byte count to 56 modulo 64, leaving exactly 8 bytes for the length. Index 50 pads
    // 6 bytes; index 60 pads 60, since 120 mod 64 = 56; index 56 pads a full 64.
    const uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    update(kPadding, padLength);
    update(bits, 8);

    encode(mDigest.data(), mState.data(), 16);
    mBuffer.fill(0);
    mFinalized = true;
}

// The block must hold 64 bytes. Each of the 64 steps picks a mixing function and word order by
// round, then rotates the four registers.
void MD5::transform(const uint8_t block[64]) {
    uint32_t words[16];
    decode(words, block, 64);
    uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (uint32_t step = 0; step < 64; ++step) {
        const uint32_t round = step / 16;
        uint32_t mixed = 0;
        uint32_t wordIndex = 0;
        switch (round) {
            case 0: mixed = (b & c) | (~b & d); wordIndex = step; break;
            case 1: mixed = (d & b) | (~d & c); wordIndex = (5 * step + 1) % 16; break;
            case 2: mixed = b ^ c ^ d; wordIndex = (3 * step + 5) % 16; break;
            default: mixed = c ^ (b | ~d); wordIndex = (7 * step) % 16; break;
        }
        const uint32_t rotated = RotateLeft(a + mixed + kSines[step] + words[wordIndex], kShifts[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

// size counts output bytes and must be a multiple of 4.
void MD5::encode(uint8_t* output, const uint32_t* input, uint32_t size) {
    for (uint32_t i = 0, j = 0; j < size; ++i, j += 4) {
        output[j] = static_cast<uint8_t>(input[i]);
        output[j + 1] = static_cast<uint8_t>(input[i] >> 8);
        output[j + 2] = static_cast<uint8_t>(input[i] >> 16);
        output[j + 3] = static_cast<uint8_t>(input[i] >> 24);
    }
}

void MD5::decode(uint32_t* output, const uint8_t* input, uint32_t size) {
    for (uint32_t i = 0, j = 0; j < size; ++i, j += 4) {
        output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                    (static_cast<uint32_t>(input[j + 2]) << 16) | (static_cast<uint32_t>(input[j + 3]) << 24);
    }
}

}  // namespace tq
