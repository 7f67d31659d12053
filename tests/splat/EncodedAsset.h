/*
 * Builds the reference decoder's model of an encoded splat asset. It carries the splat count, the
 * four format enums as plain integers, the four data blobs, and the chunk records as raw bytes.
 */
#pragma once

#include <cstdint>

#include "Nimbrel/GaussianSplatAsset.h"
#include "SplatReference/ReferenceDecoder.h"

namespace splattest {

// The reference decoder's view of an encoded asset.
inline splatref::EncodedModel ModelOf(const GaussianSplatAsset::Asset& asset) {
    splatref::EncodedModel model;
    model.mCount = asset.mSplatCount;
    // The decoder sees each format as the enum's underlying numeric value, so the two sides must
    // agree on those values.
    model.mPosFormat = static_cast<uint32_t>(asset.mPosFormat);
    model.mScaleFormat = static_cast<uint32_t>(asset.mScaleFormat);
    model.mSHFormat = static_cast<uint32_t>(asset.mSHFormat);
    model.mColorFormat = static_cast<uint32_t>(asset.mColorFormat);
    model.mPos = asset.mPosData;
    model.mOther = asset.mOtherData;
    model.mSH = asset.mSHData;
    model.mColor = asset.mColorData;
    // Presents the chunk array as bytes at 64 per chunk record.
    model.mChunks = {reinterpret_cast<const uint8_t*>(asset.mChunks.data()), asset.mChunks.size() * 64};
    return model;
}

}  // namespace splattest
