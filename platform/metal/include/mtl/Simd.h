#pragma once

// SIMD-group operations of a threadgroup: the threads are cut into groups of `width` lanes (the
// last group may be partial) and each operation works within one group, as on the GPU.

#include <algorithm>
#include <cstddef>
#include <span>

namespace mtl {

// out[i] = sum of the values of i's SIMD group.
template <typename T>
void SimdSum(std::span<const T> values, std::span<T> out, size_t width) {
    for (size_t first = 0; first < values.size(); first += width) {
        const size_t last = std::min(values.size(), first + width);
        T sum{};
        for (size_t lane = first; lane < last; ++lane) {
            sum += values[lane];
        }
        std::fill(out.begin() + first, out.begin() + last, sum);
    }
}

// out[i] = sum of the values of the lanes below i in i's SIMD group.
template <typename T>
void SimdPrefixExclusiveSum(std::span<const T> values, std::span<T> out, size_t width) {
    for (size_t first = 0; first < values.size(); first += width) {
        const size_t last = std::min(values.size(), first + width);
        T sum{};
        for (size_t lane = first; lane < last; ++lane) {
            const T value = values[lane];
            out[lane] = sum;
            sum += value;
        }
    }
}

// out[i] = sum of the values of the lanes up to and including i in i's SIMD group.
template <typename T>
void SimdPrefixInclusiveSum(std::span<const T> values, std::span<T> out, size_t width) {
    for (size_t first = 0; first < values.size(); first += width) {
        const size_t last = std::min(values.size(), first + width);
        T sum{};
        for (size_t lane = first; lane < last; ++lane) {
            sum += values[lane];
            out[lane] = sum;
        }
    }
}

}  // namespace mtl
