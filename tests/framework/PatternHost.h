#pragma once

// The pattern bundle loaded by ofxhost with one instance, for the render-action tests: host
// images set per render (guarded and poisoned), the tiles' reports, and the pixels the pattern
// must give in every depth.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mtl/Half.h>
#include <nlohmann/json.hpp>

#include "ofxhost/Host.h"

namespace pattern_host {

using nlohmann::json;
using ofxhost::HostKind;
using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kPoison = 0xCD;
inline constexpr int kGuard = 32;

struct Depth {
    const char* mName;
    int mChannelBytes;
};
inline const Depth kDepths[] = {{kOfxBitDepthByte, 1}, {kOfxBitDepthShort, 2}, {kOfxBitDepthHalf, 2}, {kOfxBitDepthFloat, 4}};

// One channel value k / 255 as the host's depth stores it.
inline Bytes Encoded(const Depth& depth, int k) {
    Bytes bytes(size_t(depth.mChannelBytes));
    const std::string name = depth.mName;
    if (name == kOfxBitDepthByte) {
        bytes[0] = uint8_t(k);
    } else if (name == kOfxBitDepthShort) {
        const auto value = uint16_t(257 * k);
        std::memcpy(bytes.data(), &value, 2);
    } else if (name == kOfxBitDepthHalf) {
        const uint16_t value = mtl::FloatToHalf(float(k) / 255.0f);
        std::memcpy(bytes.data(), &value, 2);
    } else {
        const float value = float(k) / 255.0f;
        std::memcpy(bytes.data(), &value, 4);
    }
    return bytes;
}

inline int Mod256(int64_t value) { return int(((value % 256) + 256) % 256); }

struct Render {
    OfxStatus mStatus = kOfxStatOK;
    std::vector<json> mTiles;  // the DrawInfo each tile reported
    std::vector<std::string> mOtherMessages;
};

// A loaded pattern bundle with one instance; its output image is set per render.
class PatternHost {
public:
    PatternHost(HostKind kind, int maxTexture = 0, bool capture = false, const char* bundle = PATTERN_BUNDLE)
        : mHost(kind) {
        mHost.SetTestDevice(maxTexture, capture);
        mHost.LoadBundle(bundle);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
        EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextFilter, &mInstance), kOfxStatOK);
    }
    ~PatternHost() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
    }

    ofxhost::Clip& Output() { return *mInstance->FindClip(kOfxImageEffectOutputClipName); }

    // Sets the output image (guarded, poisoned) and renders it, or a window of it.
    Render RenderImage(const ofxhost::ImageSpec& spec, double time = 0.0, OfxPointD scale = {1.0, 1.0},
                       std::optional<OfxRectI> window = std::nullopt) {
        ofxhost::ImageSpec guarded = spec;
        guarded.mGuardBytes = kGuard;
        Output().SetImage(guarded);
        std::fill(Output().mPixels.begin(), Output().mPixels.end(), kPoison);
        mHost.ClearLogs();
        Render render;
        render.mStatus = mHost.Render(*mInstance, time, scale, window);
        for (const auto& message : mHost.Messages()) {
            const json parsed = json::parse(message.mText, nullptr, false);
            if (parsed.is_object() && parsed.contains("pivotX")) {
                render.mTiles.push_back(parsed);
            } else {
                render.mOtherMessages.push_back(message.mText);
            }
        }
        return render;
    }

    bool GuardsIntact() {
        const auto& pixels = Output().mPixels;
        const auto poisoned = [](auto first, auto last) {
            return std::all_of(first, last, [](uint8_t b) { return b == kPoison; });
        };
        return poisoned(pixels.begin(), pixels.begin() + kGuard) && poisoned(pixels.end() - kGuard, pixels.end());
    }

    Bytes Pixel(int x, int y, int pixelBytes) {
        const uint8_t* p = Output().ImageData() + int64_t(y) * Output().mImage->mRowBytes + int64_t(x) * pixelBytes;
        return Bytes(p, p + pixelBytes);
    }

    // Every host pixel (c, r), r counted from the first row in memory, holds column pivotX + c
    // and row pivotY + H - 1 - r (top-left: pivotY + r), the slider's blue and alpha 1.
    void ExpectPattern(const Depth& depth, int pivotX, int pivotY, bool topLeft, int blue) {
        const ofxhost::ImageSpec& spec = *Output().mImage;
        const int width = spec.mBounds.x2 - spec.mBounds.x1;
        const int height = spec.mBounds.y2 - spec.mBounds.y1;
        const int pixelBytes = 4 * depth.mChannelBytes;
        for (int r = 0; r < height; ++r) {
            const int64_t row = topLeft ? int64_t(pivotY) + r : int64_t(pivotY) + height - 1 - r;
            for (int c = 0; c < width; ++c) {
                Bytes expected;
                for (const int k : {Mod256(int64_t(pivotX) + c), Mod256(row), blue, 255}) {
                    const Bytes channel = Encoded(depth, k);
                    expected.insert(expected.end(), channel.begin(), channel.end());
                }
                ASSERT_EQ(Pixel(c, r, pixelBytes), expected) << depth.mName << " at " << c << ", " << r;
            }
        }
        EXPECT_TRUE(GuardsIntact());
    }

    void Set(const char* id, ofxhost::ParamValue value) { mInstance->GetParam(id).SetValue(std::move(value)); }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
};

inline ofxhost::ImageSpec Spec(OfxRectI bounds, const Depth& depth, int padding = 0,
                        const char* premultiplication = kOfxImagePreMultiplied) {
    ofxhost::ImageSpec spec;
    spec.mBounds = bounds;
    spec.mRowBytes = (bounds.x2 - bounds.x1) * 4 * depth.mChannelBytes + padding;
    spec.mPixelDepth = depth.mName;
    spec.mPreMultiplication = premultiplication;
    return spec;
}

// The blue slider's default 0.2 in U8 steps.
inline constexpr int kDefaultBlue = 51;

struct KindCase {
    HostKind mKind;
    bool mTopLeft;
    OfxPointD mScale;
};
inline const KindCase kKinds[] = {{HostKind::Generic, false, {0.5, 0.5}},
                           {HostKind::DaVinciResolve, true, {0.25, 0.5}},
                           {HostKind::Nuke, false, {0.5, 0.5}}};

// The pivot the render action gives the whole image: the offset below a top-left origin, else
// the rows from the top of the render-scaled 1920 × 1080 frame to the image's top.
inline int BasePivotY(const KindCase& kind, OfxRectI bounds) {
    if (kind.mTopLeft) {
        return bounds.y1;
    }
    return int(std::trunc(1080.0 * kind.mScale.y)) - bounds.y2;
}

}  // namespace pattern_host
