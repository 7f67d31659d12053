/*
 * Builds the table that converts texels of each supported pixel format to and from float4 and
 * int4, a row at a time. Per-channel encodings (Unorm, Srgb8, Snorm, Integer, Half, Float) each
 * turn one stored value into a float or int lane and back. ChannelCodec strings Count of them
 * together, maps stored channels to float4 lanes by Order, and gives alpha its own encoding.
 * Half4Codec and Unorm8x4Codec replace the float paths of their formats with whole-row
 * conversions, and the depth-stencil codecs unpack a packed 32-bit word. FindTexelCodec looks a
 * format up in kCodecs.
 */
#include "exec/TexelCodecs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "exec/TexelConversions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mtl::exec {

namespace {

// One channel encoding: how a stored value becomes a float or an int lane, and back.
template <int Bits>
struct Unorm {
    using Stored = std::conditional_t<(Bits <= 8), std::uint8_t, std::uint16_t>;
    static float ToFloat(Stored v) { return UnormToFloat<Bits>(v); }
    static Stored FromFloat(float v) { return static_cast<Stored>(FloatToUnorm<Bits>(v)); }
    // Integer access goes through the float value, truncated toward zero: unorm8 code 255 reads 1,
    // and every smaller code reads 0.
    static std::int32_t ToInt(Stored v) { return FloatToInteger<std::int32_t>(ToFloat(v)); }
    // A lane is written as its float value, so 1 stores the maximum code, 2 clamps to it, and 0 or
    // any negative lane stores 0.
    static Stored FromInt(std::int32_t v) { return FromFloat(static_cast<float>(v)); }
};

// sRGB encoding is the transfer function followed by unorm8 rounding. Both are monotonic, so the
// code of a value is the number of codes whose smallest value it reaches. The thresholds are found
// once by bisection over the float bit patterns, which gives exactly the result of the direct
// computation; a table over the top bits of the value gives the code at the start of its bucket,
// and a step or two along the thresholds finishes it without a power function.
struct Srgb8 {
    using Stored = std::uint8_t;
    static float ToFloat(Stored v) { return kTables.decode[v]; }
    static Stored FromFloat(float v) {
        if (!(v > 0.0f)) return 0;  // negative, zero and NaN
        if (v >= 1.0f) return 255;
        // The bucket index is the top 17 bits of the pattern. Positive floats order like their bit
        // patterns, so the code at the bucket's start is a lower bound on the code of v.
        std::uint32_t code = kTables.bucketCodes[FloatBits(v) >> kBucketShift];
        while (kTables.thresholds[code] <= v) ++code;
        return static_cast<Stored>(code);
    }
    static std::int32_t ToInt(Stored v) { return FloatToInteger<std::int32_t>(ToFloat(v)); }
    static Stored FromInt(std::int32_t v) { return FromFloat(static_cast<float>(v)); }

private:
    // Dropping 15 low bits leaves sign, exponent and the top 8 mantissa bits, so each power-of-two
    // range of values splits into 256 buckets.
    static constexpr int kBucketShift = 15;
    static constexpr std::size_t kBuckets = (0x3F800000u >> kBucketShift) + 1;  // values below 1

    struct Tables {
        std::array<float, 256> decode;
        std::array<float, 256> thresholds;  // [c]: the smallest value coded c + 1 or more; [255] = ∞
        std::array<std::uint8_t, kBuckets> bucketCodes;
    };

    // Only Build calls this, about 30 times per code during bisection; the encoding path never
    // evaluates the power function.
    static std::uint32_t Reference(float v) { return FloatToUnorm<8>(LinearToSrgb(v)); }

    static Tables Build() {
        Tables tables{};
        // Each of the 256 codes goes through the transfer function once here, so ToFloat is a
        // single lookup.
        for (std::uint32_t i = 0; i < 256; ++i) tables.decode[i] = SrgbToLinear(UnormToFloat<8>(i));
        for (std::uint32_t code = 1; code < 256; ++code) {
            std::uint32_t low = 0, high = FloatBits(1.0f);  // Reference(low) < code <= Reference(high)
            // Non-negative floats order like their bit patterns, so bisecting on the integers
            // finds the smallest float whose code reaches `code`, and it ends in high.
            while (high - low > 1) {
                const std::uint32_t middle = low + (high - low) / 2;
                (Reference(BitsToFloat(middle)) >= code ? high : low) = middle;
            }
            // Stored at code − 1, so thresholds[c] is the first value past code c, which is the
            // bound FromFloat's loop compares against.
            tables.thresholds[code - 1] = BitsToFloat(high);
        }
        // This sentinel ends FromFloat's scan at 255 without a bounds test.
        tables.thresholds[255] = std::numeric_limits<float>::infinity();
        // Bucket starts increase, so code only grows, and one pass sets each entry to the number
        // of thresholds at or below the bucket's first value; bucket 0 starts at 0.0, below every
        // threshold, and gets code 0.
        std::uint32_t code = 0;
        for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
            const float start = BitsToFloat(static_cast<std::uint32_t>(bucket << kBucketShift));
            while (tables.thresholds[code] <= start) ++code;
            tables.bucketCodes[bucket] = static_cast<std::uint8_t>(code);
        }
        return tables;
    }

    // Built once, during static initialisation, and read by every sRGB encode and decode after
    // that.
    static inline const Tables kTables = Build();
};

template <int Bits>
struct Snorm {
    using Stored = std::conditional_t<(Bits <= 8), std::int8_t, std::int16_t>;
    static float ToFloat(Stored v) { return SnormToFloat<Bits>(v); }
    static Stored FromFloat(float v) { return static_cast<Stored>(FloatToSnorm<Bits>(v)); }
    // Also goes through the float value: snorm8 127 reads 1, both −127 and −128 read −1, and every
    // other code reads 0.
    static std::int32_t ToInt(Stored v) { return FloatToInteger<std::int32_t>(ToFloat(v)); }
    static Stored FromInt(std::int32_t v) { return FromFloat(static_cast<float>(v)); }
};

template <typename T>
struct Integer {
    using Stored = T;
    static float ToFloat(Stored v) { return static_cast<float>(v); }
    static Stored FromFloat(float v) { return FloatToInteger<T>(v); }
    static std::int32_t ToInt(Stored v) { return static_cast<std::int32_t>(v); }
    static Stored FromInt(std::int32_t v) {
        if constexpr (sizeof(T) == 4) {
            // With 4-byte channels the lane's bits are stored unchanged, so int −1 and uint
            // 4294967295 write the same bits.
            return static_cast<T>(v);  // the lane's bits, signed or unsigned
        } else if constexpr (std::is_signed_v<T>) {
            // Narrower signed channels clamp, e.g. 200 stores 127 in an int8 channel.
            return SaturateInteger<T>(v);
        } else {
            // Narrower unsigned channels first read the lane as unsigned, so −1 becomes 4294967295
            // and saturates to the channel maximum, e.g. 255 for uint8.
            return SaturateInteger<T>(static_cast<std::uint32_t>(v));
        }
    }
};

struct Half {
    using Stored = std::uint16_t;
    static float ToFloat(Stored v) { return HalfToFloat(v); }
    static Stored FromFloat(float v) { return FloatToHalf(v); }
    // Integers go through the float value, so half 2.75 reads 2.
    static std::int32_t ToInt(Stored v) { return FloatToInteger<std::int32_t>(ToFloat(v)); }
    static Stored FromInt(std::int32_t v) { return FromFloat(static_cast<float>(v)); }
};

struct Float {
    using Stored = float;
    static float ToFloat(Stored v) { return v; }
    static Stored FromFloat(float v) { return v; }
    static std::int32_t ToInt(Stored v) { return FloatToInteger<std::int32_t>(v); }
    static Stored FromInt(std::int32_t v) { return static_cast<float>(v); }
};

// Which float4 channel each stored channel holds.
enum class Order { RGBA, BGRA, Alpha };

template <Order O>
constexpr int ChannelOf(int stored) {
    // Maps a stored channel index to its float4 lane: in BGRA, stored 0, 1, 2, 3 land in lanes 2,
    // 1, 0, 3, and the single stored channel of an Alpha format lands in lane 3.
    if constexpr (O == Order::BGRA) return stored == 3 ? 3 : 2 - stored;
    if constexpr (O == Order::Alpha) return 3;
    return stored;
}

// Texels of `Count` channels of `Color` encoding (alpha, the fourth, of `Alpha` encoding).
template <typename Color, int Count, Order O = Order::RGBA, typename AlphaEnc = Color>
struct ChannelCodec {
    using Stored = typename Color::Stored;
    // Both encodings must share a storage type so that one array holds every channel of a texel.
    static_assert(std::is_same_v<Stored, typename AlphaEnc::Stored>);
    static constexpr std::uint32_t kBytes = sizeof(Stored) * Count;

    // Chosen by float4 lane, not stored index, so in BGRA formats alpha still gets AlphaEnc, and
    // the sRGB formats keep alpha linear through Unorm<8>.
    template <int Channel>
    using Encoding = std::conditional_t<Channel == 3, AlphaEnc, Color>;

    static void ReadFloat(const std::byte* texels, glm::vec4* values, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            Stored stored[Count];
            // Copying into a local array means the texel row needs no particular alignment.
            std::memcpy(stored, texels + t * kBytes, kBytes);
            glm::vec4 value(0.0f, 0.0f, 0.0f, 1.0f);
            Each([&]<int S>() { value[ChannelOf<O>(S)] = Encoding<ChannelOf<O>(S)>::ToFloat(stored[S]); });
            values[t] = value;
        }
    }
    static void WriteFloat(const glm::vec4* values, std::byte* texels, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            Stored stored[Count];
            // Only the lanes the format stores are read from the value; the others are ignored.
            Each([&]<int S>() { stored[S] = Encoding<ChannelOf<O>(S)>::FromFloat(values[t][ChannelOf<O>(S)]); });
            std::memcpy(texels + t * kBytes, stored, kBytes);
        }
    }
    static void ReadInt(const std::byte* texels, glm::ivec4* values, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            Stored stored[Count];
            std::memcpy(stored, texels + t * kBytes, kBytes);
            glm::ivec4 value(0, 0, 0, 1);
            Each([&]<int S>() { value[ChannelOf<O>(S)] = Encoding<ChannelOf<O>(S)>::ToInt(stored[S]); });
            values[t] = value;
        }
    }
    static void WriteInt(const glm::ivec4* values, std::byte* texels, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            Stored stored[Count];
            Each([&]<int S>() { stored[S] = Encoding<ChannelOf<O>(S)>::FromInt(values[t][ChannelOf<O>(S)]); });
            std::memcpy(texels + t * kBytes, stored, kBytes);
        }
    }

private:
    template <typename F>
    static void Each(F&& f) {
        // A fold over the comma operator calls f once per stored channel, S = 0 to Count − 1 in
        // order, with S a compile-time constant so ChannelOf and Encoding resolve at compile time.
        [&]<int... S>(std::integer_sequence<int, S...>) { (f.template operator()<S>(), ...); }
        (std::make_integer_sequence<int, Count>{});
    }
};

// RGBA16Float, the format targets are drawn in: rows of floats convert as a whole.
struct Half4Codec : ChannelCodec<Half, 4> {
    // With this layout, a row of count vec4 values is 4 · count contiguous floats, which is what
    // the half conversions below walk.
    static_assert(sizeof(glm::vec4) == 4 * sizeof(float));

    // Only the float paths are replaced; ReadInt and WriteInt are inherited from
    // ChannelCodec<Half, 4>, and Make picks them up through the base class.
    static void ReadFloat(const std::byte* texels, glm::vec4* values, std::size_t count) {
        HalvesToFloats(reinterpret_cast<const std::uint16_t*>(texels), &values->x, 4 * count);
    }
    static void WriteFloat(const glm::vec4* values, std::byte* texels, std::size_t count) {
        FloatsToHalves(&values->x, reinterpret_cast<std::uint16_t*>(texels), 4 * count);
    }
};

// RGBA8Unorm, the output format of 8-bit hosts: rows convert as flat runs of channels.
struct Unorm8x4Codec : ChannelCodec<Unorm<8>, 4> {
    // RGBA order puts stored byte i in float i, so one flat loop over 4 · count channels decodes
    // the whole row.
    static void ReadFloat(const std::byte* texels, glm::vec4* values, std::size_t count) {
        const auto* stored = reinterpret_cast<const std::uint8_t*>(texels);
        float* channels = &values->x;
        for (std::size_t i = 0; i < 4 * count; ++i) channels[i] = UnormToFloat<8>(stored[i]);
    }
    // FloatToUnorm<8> on the four channels at once, four texels a step: max(v, 0) gives 0 for NaN
    // as its test does.
    static void WriteFloat(const glm::vec4* values, std::byte* texels, std::size_t count) {
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 scale = _mm_set1_ps(255.0f);
        const __m128 shifter = _mm_set1_ps(kRoundingShifter);
        // Turns one texel into four 32-bit integers: clamp, scale by 255, round half to even with
        // the same shifter as RoundHalfEven, then truncate, which is exact because the value is
        // already whole.
        const auto codes = [&](const glm::vec4& value) {
            const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(&value.x), zero), one);
            return _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(clamped, scale), shifter), shifter));
        };
        std::size_t t = 0;
        for (; t + 4 <= count; t += 4) {
            // Signed saturation to 16 bits and then unsigned saturation to 8 bits leave values
            // 0-255 unchanged, so the 16 bytes hold texels t to t + 3 in RGBA order.
            const __m128i low = _mm_packs_epi32(codes(values[t]), codes(values[t + 1]));
            const __m128i high = _mm_packs_epi32(codes(values[t + 2]), codes(values[t + 3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + 4 * t), _mm_packus_epi16(low, high));
        }
        // For the up to three remaining texels, the same packing is done and only the low four
        // bytes are kept, which hold this texel's codes.
        for (; t < count; ++t) {
            const __m128i words = codes(values[t]);
            const std::int32_t texel = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), words));
            std::memcpy(texels + 4 * t, &texel, 4);
        }
#else
        // Without SSE2, the per-channel path applies the same FloatToUnorm<8> to each channel.
        ChannelCodec::WriteFloat(values, texels, count);
#endif
    }
};

// Depth in bits 0-23 (unorm), stencil in bits 24-31.
struct DepthStencilCodec {
    static constexpr std::uint32_t kBytes = 4;

    static std::uint32_t Load(const std::byte* texel) {
        std::uint32_t bits;
        std::memcpy(&bits, texel, 4);
        return bits;
    }
    static void Store(std::byte* texel, std::uint32_t depth, std::uint32_t stencil) {
        // Every caller in this file passes depth below 2^24 and stencil below 256.
        const std::uint32_t bits = (depth & 0xFFFFFFu) | (stencil << 24);
        std::memcpy(texel, &bits, 4);
    }

    static void ReadFloat(const std::byte* texels, glm::vec4* values, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            const std::uint32_t bits = Load(texels + t * kBytes);
            // Red gets depth as unorm24 and green gets the stencil count as a float: depth bits
            // all set with stencil 3 read (1, 3, 0, 1).
            values[t] = glm::vec4(UnormToFloat<24>(bits & 0xFFFFFFu), static_cast<float>(bits >> 24), 0.0f, 1.0f);
        }
    }
    static void WriteFloat(const glm::vec4* values, std::byte* texels, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            // Green is truncated toward zero and saturated to 0-255, so 3.7 stores stencil 3.
            Store(texels + t * kBytes, FloatToUnorm<24>(values[t].x), FloatToInteger<std::uint8_t>(values[t].y));
        }
    }
    static void ReadInt(const std::byte* texels, glm::ivec4* values, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            const std::uint32_t bits = Load(texels + t * kBytes);
            values[t] = glm::ivec4(static_cast<std::int32_t>(bits & 0xFFFFFFu), static_cast<std::int32_t>(bits >> 24), 0, 1);
        }
    }
    static void WriteInt(const glm::ivec4* values, std::byte* texels, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            // Negative depth lanes saturate to 0 before masking.
            Store(texels + t * kBytes, SaturateInteger<std::uint32_t>(values[t].x) & 0xFFFFFFu,
                  SaturateInteger<std::uint8_t>(values[t].y));
        }
    }
};

// The stencil aspect of the depth-stencil texel.
struct StencilCodec {
    static constexpr std::uint32_t kBytes = 4;

    static void ReadFloat(const std::byte* texels, glm::vec4* values, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            values[t] = glm::vec4(static_cast<float>(DepthStencilCodec::Load(texels + t * kBytes) >> 24), 0.0f, 0.0f, 1.0f);
        }
    }
    static void WriteFloat(const glm::vec4* values, std::byte* texels, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            // Writes the whole 32-bit word, with the depth bits zero.
            DepthStencilCodec::Store(texels + t * kBytes, 0, FloatToInteger<std::uint8_t>(values[t].x));
        }
    }
    static void ReadInt(const std::byte* texels, glm::ivec4* values, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            values[t] = glm::ivec4(static_cast<std::int32_t>(DepthStencilCodec::Load(texels + t * kBytes) >> 24), 0, 0, 1);
        }
    }
    static void WriteInt(const glm::ivec4* values, std::byte* texels, std::size_t count) {
        for (std::size_t t = 0; t < count; ++t) {
            DepthStencilCodec::Store(texels + t * kBytes, 0, SaturateInteger<std::uint8_t>(values[t].x));
        }
    }
};

template <typename Codec>
constexpr TexelCodec Make(PixelFormat format, bool isInteger = false) {
    // Fills every function pointer from the codec's static members; only MakeInteger sets
    // isInteger.
    return TexelCodec{format, Codec::kBytes, isInteger, &Codec::ReadFloat, &Codec::WriteFloat,
                      &Codec::ReadInt, &Codec::WriteInt};
}

template <typename Codec>
constexpr TexelCodec MakeInteger(PixelFormat format) {
    return Make<Codec>(format, true);
}

using P = PixelFormat;

// FindTexelCodec returns the first entry whose format matches, so the order matters only if a
// format appears twice.
const TexelCodec kCodecs[] = {
    Make<ChannelCodec<Unorm<8>, 1, Order::Alpha>>(P::A8Unorm),
    Make<ChannelCodec<Unorm<8>, 1>>(P::R8Unorm),
    Make<ChannelCodec<Srgb8, 1>>(P::R8Unorm_sRGB),
    Make<ChannelCodec<Snorm<8>, 1>>(P::R8Snorm),
    MakeInteger<ChannelCodec<Integer<std::uint8_t>, 1>>(P::R8Uint),
    MakeInteger<ChannelCodec<Integer<std::int8_t>, 1>>(P::R8Sint),
    Make<ChannelCodec<Unorm<16>, 1>>(P::R16Unorm),
    Make<ChannelCodec<Snorm<16>, 1>>(P::R16Snorm),
    MakeInteger<ChannelCodec<Integer<std::uint16_t>, 1>>(P::R16Uint),
    MakeInteger<ChannelCodec<Integer<std::int16_t>, 1>>(P::R16Sint),
    Make<ChannelCodec<Half, 1>>(P::R16Float),
    MakeInteger<ChannelCodec<Integer<std::uint32_t>, 1>>(P::R32Uint),
    MakeInteger<ChannelCodec<Integer<std::int32_t>, 1>>(P::R32Sint),
    Make<ChannelCodec<Float, 1>>(P::R32Float),
    Make<ChannelCodec<Unorm<16>, 2>>(P::RG16Unorm),
    Make<ChannelCodec<Snorm<16>, 2>>(P::RG16Snorm),
    MakeInteger<ChannelCodec<Integer<std::uint16_t>, 2>>(P::RG16Uint),
    MakeInteger<ChannelCodec<Integer<std::int16_t>, 2>>(P::RG16Sint),
    Make<ChannelCodec<Half, 2>>(P::RG16Float),
    Make<Unorm8x4Codec>(P::RGBA8Unorm),
    Make<ChannelCodec<Srgb8, 4, Order::RGBA, Unorm<8>>>(P::RGBA8Unorm_sRGB),
    Make<ChannelCodec<Snorm<8>, 4>>(P::RGBA8Snorm),
    MakeInteger<ChannelCodec<Integer<std::uint8_t>, 4>>(P::RGBA8Uint),
    MakeInteger<ChannelCodec<Integer<std::int8_t>, 4>>(P::RGBA8Sint),
    Make<ChannelCodec<Unorm<8>, 4, Order::BGRA>>(P::BGRA8Unorm),
    Make<ChannelCodec<Srgb8, 4, Order::BGRA, Unorm<8>>>(P::BGRA8Unorm_sRGB),
    MakeInteger<ChannelCodec<Integer<std::uint32_t>, 2>>(P::RG32Uint),
    MakeInteger<ChannelCodec<Integer<std::int32_t>, 2>>(P::RG32Sint),
    Make<ChannelCodec<Float, 2>>(P::RG32Float),
    Make<ChannelCodec<Unorm<16>, 4>>(P::RGBA16Unorm),
    Make<ChannelCodec<Snorm<16>, 4>>(P::RGBA16Snorm),
    MakeInteger<ChannelCodec<Integer<std::uint16_t>, 4>>(P::RGBA16Uint),
    MakeInteger<ChannelCodec<Integer<std::int16_t>, 4>>(P::RGBA16Sint),
    Make<Half4Codec>(P::RGBA16Float),
    MakeInteger<ChannelCodec<Integer<std::uint32_t>, 4>>(P::RGBA32Uint),
    MakeInteger<ChannelCodec<Integer<std::int32_t>, 4>>(P::RGBA32Sint),
    Make<ChannelCodec<Float, 4>>(P::RGBA32Float),
    Make<ChannelCodec<Unorm<16>, 1>>(P::Depth16Unorm),
    Make<ChannelCodec<Float, 1>>(P::Depth32Float),
    Make<DepthStencilCodec>(P::Depth24Unorm_Stencil8),
    MakeInteger<StencilCodec>(P::X24_Stencil8),
};

}  // namespace

// Linear scan over kCodecs; returns null when no entry has the format.
const TexelCodec* FindTexelCodec(PixelFormat format) noexcept {
    for (const TexelCodec& codec : kCodecs) {
        if (codec.format == format) return &codec;
    }
    return nullptr;
}

}  // namespace mtl::exec
