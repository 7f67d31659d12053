/*
 * Generates reproducible pseudo-random splats. Uniform advances a splitmix64 state and maps the
 * result into a range, Next fills one splat from a fixed sequence of draws, and Take collects
 * several.
 */
#include "PlyWriter/SplatFile.h"

namespace plywriter {

// splitmix64: small, fast and the same on every platform.
float RandomSplats::Uniform(float low, float high) {
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits fit a float's significand exactly, and scaling by 2^-24 keeps the result
    // below 1.
    const float unit = static_cast<float>(z >> 40) * 0x1.0p-24f;  // [0, 1)
    return low + (high - low) * unit;
}

// Each call makes 59 draws (3+3+45+1+3+4) in this order, so reordering them changes every splat
// for a given seed. The normal stays zero.
Splat RandomSplats::Next() {
    Splat splat;
    for (int i = 0; i < 3; ++i) splat.mPosition[i] = Uniform(-5.0f, 5.0f);
    for (int i = 0; i < 3; ++i) splat.mDC[i] = Uniform(-1.5f, 1.5f);
    for (auto& coefficient : splat.mRest) {
        for (int c = 0; c < 3; ++c) coefficient[c] = Uniform(-0.4f, 0.4f);
    }
    splat.mOpacity = Uniform(-3.0f, 5.0f);
    for (int i = 0; i < 3; ++i) splat.mScale[i] = Uniform(-6.0f, -1.0f);
    for (int i = 0; i < 4; ++i) splat.mRotation[i] = Uniform(-1.0f, 1.0f);
    return splat;
}

std::vector<Splat> RandomSplats::Take(uint64_t count) {
    std::vector<Splat> splats;
    splats.reserve(count);
    for (uint64_t i = 0; i < count; ++i) splats.push_back(Next());
    return splats;
}

}  // namespace plywriter
