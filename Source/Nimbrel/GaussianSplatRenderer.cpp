/*
 * Owns the splat renderer's GPU buffers, textures and compute programs and refills them each frame
 * from the assets and packed parameters. Each asset byte array is laid end to end in shared upload
 * buffers in asset-list order, and GetModelOffsets returns, in that same order, each model's byte
 * offsets, colour-texture row, first instance and first splat, which the frame code uses to bind
 * slices per model and records per instance. Per-instance structures for ramps, gradients and
 * noise are looked up by model number and copied to record k in drawing order. Colour data goes
 * into one texture per colour format, stacking that format's assets by rows.
 */
#include "Nimbrel/GaussianSplatRenderer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "Nimbrel/CubeIndices.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/CommandEncoder.h"

namespace {

using tq::render::BufferFlags;
using tq::render::Format;
using tq::render::ResourceHeapType;

// Each instance has seven ramps of 1024 floats, each one row of the R32_FLOAT ramps texture, and
// one gradient row of 1024 RGBA float texels.
constexpr uint64_t kRampsPerInstance = 7;
constexpr uint64_t kRampSize = 1024;
constexpr uint64_t kRampsBytesPerInstance = kRampsPerInstance * kRampSize * sizeof(float);  // 28672
constexpr uint64_t kGradientBytesPerInstance = kRampSize * 4 * sizeof(float);               // 16384
// New textures are created in kCopyDestinationState and moved back to it before each copy; the
// parameter textures move to kShaderResourceState after it.
constexpr tq::render::TextureState kCopyDestinationState = 7;
constexpr tq::render::TextureState kShaderResourceState = 3;

// The texture format of each colour format that has a texture.
constexpr std::array<Format, 3> kColorTextureFormats{Format::R32G32B32A32_FLOAT, Format::R16G16B16A16_FLOAT,
                                                     Format::R8G8B8A8_UNORM};

// The enum value is the slot in kColorTextureFormats; any value of 3 or more throws, so only the
// first three formats have textures.
uint32_t ColorTextureSlot(GaussianSplatAsset::ColorFormat format) {
    const auto slot = static_cast<uint32_t>(format);
    if (slot >= kColorTextureFormats.size()) {
        TQ_THROW(1, fmt::format("Unknown ColorFormat of {}", slot));
    }
    return slot;
}

// Only the type, format and size are set; every other description field keeps its default.
tq::render::TextureDescription Texture2D(Format format, int32_t width, int32_t height) {
    tq::render::TextureDescription description;
    description.mTextureType = tq::render::TextureType::Texture2D;
    description.mFormat = format;
    description.mWidth = width;
    description.mHeight = height;
    return description;
}

// Grows the buffer to the summed length of one byte array of every asset and copies the arrays
// one after another.
void UploadConcatenation(Buffer& buffer, const GaussianSplatRenderer::AssetList& assets,
                         std::vector<uint8_t> GaussianSplatAsset::Asset::*array) {
    uint64_t total = 0;
    for (const auto& [asset, instances] : assets) {
        total += (asset->*array).size();
    }
    // The byte total is the sum over all assets; with no assets it is 0.
    buffer.CreateIfRequredWithSizeInBytes(total);
    auto* destination = static_cast<uint8_t*>(buffer.DoMap());
    for (const auto& [asset, instances] : assets) {
        const std::vector<uint8_t>& bytes = asset->*array;
        // Arrays go end to end in list order, which the running byte offsets of GetModelOffsets
        // assume.
        std::copy(bytes.begin(), bytes.end(), destination);
        destination += bytes.size();
    }
    buffer.Unmap();
}

// The packed structure "{prefix}{model number}" of each instance in drawing order, checked to
// hold `size` bytes. Looked up before anything is written, so a missing one changes nothing.
std::vector<const uint8_t*> InstanceStructs(const tq::PackedParameters& packed,
                                            const std::vector<ModelInfo>& models, const char* prefix,
                                            uint64_t size) {
    std::vector<const uint8_t*> structs;
    for (const ModelInfo& model : models) {
        for (const ModelInfo::Instance& instance : model.mInstances) {
            // The kept pointers refer into the packed parameters, which must stay alive until
            // CopyRecords has copied from them.
            const auto& info = packed.GetStructInfoByName(fmt::format("{}{}", prefix, instance.mModelNumber));
            tq::PackedParameters::CheckStructSize(size, info.mSize);
            structs.push_back(info.mData);
        }
    }
    return structs;
}

// Copies `size` bytes of each structure to record k of the mapped buffer.
void CopyRecords(Buffer& buffer, const std::vector<const uint8_t*>& structs, uint64_t size) {
    // Records are packed at a stride of exactly `size` bytes, so the buffer must already hold
    // structs.size() * size bytes.
    auto* destination = static_cast<uint8_t*>(buffer.DoMap());
    for (const uint8_t* source : structs) {
        std::memcpy(destination, source, size);
        destination += size;
    }
    buffer.Unmap();
}

// Per colour format present among the assets: the width of its first asset and the summed
// height of all of them, which must fit the device.
ColorTextureSizes GetColorTextureSizes(const GaussianSplatRenderer::AssetList& assets, int maxTextureDimension) {
    ColorTextureSizes sizes;
    for (const auto& [asset, instances] : assets) {
        const uint32_t slot = ColorTextureSlot(asset->mColorFormat);
        if (!sizes.mPresent[slot]) {
            sizes.mPresent[slot] = true;
            sizes.mWidths[slot] = asset->mColorTextureSize.mWidth;
        }
        // Heights are summed as uint64 so many tall assets cannot wrap before the limit check.
        sizes.mHeights[slot] += static_cast<uint64_t>(asset->mColorTextureSize.mHeight);
    }
    for (uint32_t slot = 0; slot < kColorTextureFormats.size(); ++slot) {
        // Example: two assets of one format with heights 10000 and 8000 need 18000 rows and throw
        // on a device whose maximum is 16384.
        if (sizes.mHeights[slot] > static_cast<uint64_t>(maxTextureDimension)) {
            TQ_THROW(1, fmt::format("The color texture \"ColorData{}\" would need {} rows, more than the device's "
                                    "maximum of {}",
                                    slot, sizes.mHeights[slot], maxTextureDimension));
        }
    }
    return sizes;
}

}  // namespace

// Creates every program, buffer and pass, declares the frame and export root parameters, takes one
// sampler descriptor and a two-texture range for the ramps and gradients from the current thread's
// heaps, and writes a linear sampler that clamps on all three axes into the sampler slot.
// Per-frame buffers are grown later through CreateIfRequred.
GaussianSplatRenderer::GaussianSplatRenderer(tq::render::Device& device)
    : mDevice(device),
      mSetIndicesProgram(device, "CSSetIndices", kSplatThreadsPerGroup),
      mNoiseConstantsBuffer(device, "NoiseConstantsBuffer", ResourceHeapType::Upload, 3, BufferFlags::None),
      mCalcDistancesProgram(device, "CSCalcDistances", kSplatThreadsPerGroup),
      mCalcDistancesConstants(device, "CalcDistancesConstants", ResourceHeapType::Upload, 3, BufferFlags::None),
      mRampsUploadBuffer(device, "RampsUploadBuffer", 4, ResourceHeapType::Upload, 3, BufferFlags::None),
      mGradientsUploadBuffer(device, "GradientsUploadBuffer", 16, ResourceHeapType::Upload, 3, BufferFlags::None),
      mCalcViewDataProgram(device, "CSCalcViewData", kSplatThreadsPerGroup),
      mCalcViewDataConstants(device, "CalcViewDataConstants", ResourceHeapType::Upload, 3, BufferFlags::None),
      mModelConstants(device, "ModelConstants", ResourceHeapType::Upload, 3, BufferFlags::None),
      mLightsBuffer(device, "LightsBuffer", ResourceHeapType::Upload, 3, BufferFlags::None),
      mExportDataProgram(device, "CSExportData", kSplatThreadsPerGroup),
      mSplatSortDistances(device, "SplatSortDistances", ResourceHeapType::Default, 0,
                          BufferFlags::AllowUnorderedAccess),
      mSplatSortKeys(device, "SplatSortKeys", ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess),
      mSplatPos(device, "SplatPos", 0, ResourceHeapType::Upload, 3, BufferFlags::None),
      mSplatOther(device, "SplatOther", 0, ResourceHeapType::Upload, 3, BufferFlags::None),
      mSplatSH(device, "SplatSH", 0, ResourceHeapType::Upload, 3, BufferFlags::None),
      mUploadColorData(device, "UploadColorData", 4, ResourceHeapType::Upload, 3, BufferFlags::None),
      mSplatChunks(device, "SplatChunks", ResourceHeapType::Upload, 3, BufferFlags::None),
      mSplatViewData(device, "SplatViewData", 40, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess),
      mExportConstants(device, "ExportConstants", ResourceHeapType::Upload, 3, BufferFlags::None),
      mExportSplatData(device, "ExportSplatData", ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess),
      mExportSplatDataReadback(device, "ExportSplatDataReadbackBuffer", ResourceHeapType::Readback, 1,
                               BufferFlags::None),
      mIndexBuffer(device, "IndexBuffer", ResourceHeapType::Upload, 3, BufferFlags::None),
      mSorting(device),
      mRenderSplatsPass(device),
      mFillBackgroundPass(device),
      mRenderSplatsBoxesPass(device),
      mRenderShapesPass(device) {
    AddFrameRootParameters();
    tq::render::Device::Context& context = device.GetCurrentThreadContext();
    mSamplerRange = context.mSamplerHeap->GetDescriptorRange(1);
    mParameterTexturesRange = context.mCbvSrvUavHeap->GetDescriptorRange(2);

    tq::render::SamplerDescription linear;
    linear.mMinFilter = tq::render::SamplerFilter::Linear;
    linear.mMagFilter = tq::render::SamplerFilter::Linear;
    linear.mMipFilter = tq::render::SamplerFilter::Linear;
    linear.mMaxAnisotropy = 1;
    linear.mAddressU = linear.mAddressV = linear.mAddressW = tq::render::TextureAddressMode::Clamp;
    mLinearSampler = device.CreateSampler("LinearSampler", linear);
    device.CreateSamplerView(*mSamplerRange, 0, *mLinearSampler);
    AddExportRootParameters();
}

GaussianSplatRenderer::~GaussianSplatRenderer() = default;

// Gives each asset its starting offsets as running sums over the assets before it: byte offsets
// into the concatenated position, other, SH, colour and chunk data, its first instance and first
// splat, and its first row in its colour format's texture, counting only earlier assets of that
// format. Example: asset A (2 instances, 100 splats, height 4) then B (3 instances, 50 splats,
// same format, height 6) give B first instance 2, first splat 200 and colour row 4.
std::vector<GaussianSplatRenderer::ModelOffsets> GaussianSplatRenderer::GetModelOffsets(const AssetList& assets) {
    std::vector<ModelOffsets> offsets;
    offsets.reserve(assets.size());
    ModelOffsets next;
    std::array<uint64_t, kColorTextureFormats.size()> rows{};
    for (const auto& [asset, instances] : assets) {
        // Each entry takes the sums built so far, before this asset's sizes are added.
        ModelOffsets& model = offsets.emplace_back(next);
        uint64_t& formatRows = rows[ColorTextureSlot(asset->mColorFormat)];
        model.mColorRow = formatRows;
        formatRows += static_cast<uint64_t>(asset->mColorTextureSize.mHeight);
        next.mPosOffset += asset->mPosData.size();
        next.mOtherOffset += asset->mOtherData.size();
        next.mSHOffset += asset->mSHData.size();
        // Chunks are counted in ChunkInfo records, so their byte offset is the record count times
        // the record size.
        next.mChunkOffset += asset->mChunks.size() * sizeof(GaussianSplatAsset::ChunkInfo);
        next.mColorOffset += asset->mColorData.size();
        next.mFirstInstance += static_cast<uint64_t>(instances);
        // Each instance has its own run of splats, so an asset's splats count once per instance.
        next.mFirstSplat += asset->mSplatCount * static_cast<uint64_t>(instances);
    }
    return offsets;
}

// Uploads all asset data and sizes the per-splat and per-instance GPU buffers for the frame. It
// must run before SortPoints and CalcViewData, which write the view-data, distance and key buffers
// sized here to the splat total over all instances and read the distance constants sized to the
// instance total.
void GaussianSplatRenderer::CreateResourcesForAssets(tq::render::CommandList& commandList, const AssetList& assets) {
    // The model offsets and the colour texture's size are checked before a buffer changes.
    const std::vector<ModelOffsets> offsets = GetModelOffsets(assets);
    const ColorTextureSizes colorSizes = GetColorTextureSizes(assets, mDevice.GetMaxTextureDimension());

    UploadConcatenation(mSplatPos, assets, &GaussianSplatAsset::Asset::mPosData);
    UploadConcatenation(mSplatOther, assets, &GaussianSplatAsset::Asset::mOtherData);
    UploadConcatenation(mSplatSH, assets, &GaussianSplatAsset::Asset::mSHData);
    UploadConcatenation(mUploadColorData, assets, &GaussianSplatAsset::Asset::mColorData);
    UploadColorTextures(commandList, assets, offsets, colorSizes);

    uint64_t chunks = 0;
    for (const auto& [asset, instances] : assets) {
        chunks += asset->mChunks.size();
    }
    mSplatChunks.CreateIfRequred(chunks);
    // Chunk records are copied end to end in asset order, matching the chunk byte offsets of
    // GetModelOffsets.
    GaussianSplatAsset::ChunkInfo* chunkRecords = mSplatChunks.DoMap();
    for (const auto& [asset, instances] : assets) {
        chunkRecords = std::copy(asset->mChunks.begin(), asset->mChunks.end(), chunkRecords);
    }
    mSplatChunks.Unmap();

    uint64_t splats = 0;
    uint64_t allInstances = 0;
    for (const auto& [asset, instances] : assets) {
        splats += asset->mSplatCount * static_cast<uint64_t>(instances);
        allInstances += static_cast<uint64_t>(instances);
    }
    mSplatViewData.CreateIfRequred(splats);
    mSplatSortDistances.CreateIfRequred(splats);
    mSplatSortKeys.CreateIfRequred(splats);
    mCalcDistancesConstants.CreateIfRequred(allInstances);

    // The cube indices are copied only when CreateIfRequred returns true, so later frames skip the
    // upload.
    if (mIndexBuffer.CreateIfRequred(kCubeIndices.size())) {
        std::copy(kCubeIndices.begin(), kCubeIndices.end(), mIndexBuffer.DoMap());
        mIndexBuffer.Unmap();
    }
}

// Gives each colour format present one texture as wide as its first asset and as tall as the
// summed heights, recreating it and its descriptor at that slot of the colour range when format,
// width or height differ. It then copies each asset's colour bytes from the concatenated upload
// buffer into rows starting at its colour row. The three-entry colour range is taken on the first
// call only.
void GaussianSplatRenderer::UploadColorTextures(tq::render::CommandList& commandList, const AssetList& assets,
                                                const std::vector<ModelOffsets>& offsets,
                                                const ColorTextureSizes& sizes) {
    if (!mColorRange) {
        mColorRange = mDevice.GetCurrentThreadContext().mCbvSrvUavHeap->GetDescriptorRange(3);
    }
    for (uint32_t slot = 0; slot < kColorTextureFormats.size(); ++slot) {
        if (!sizes.mPresent[slot]) {
            continue;
        }
        const auto format = static_cast<GaussianSplatAsset::ColorFormat>(slot);
        const auto height = static_cast<int32_t>(sizes.mHeights[slot]);
        tq::UniquePtr<tq::render::Texture>& texture = mColorTextures[slot];
        const bool matches = texture && texture->GetDescription().mFormat == kColorTextureFormats[slot] &&
                             texture->GetDescription().mWidth == sizes.mWidths[slot] &&
                             texture->GetDescription().mHeight == height;
        if (!matches) {
            texture = mDevice.CreateTexture(fmt::format("ColorData{}", slot),
                                            Texture2D(kColorTextureFormats[slot], sizes.mWidths[slot], height),
                                            ResourceHeapType::Default, kCopyDestinationState);
            mDevice.CreateTextureView(*mColorRange, static_cast<int>(slot), *texture);
        }

        auto copy = commandList.CreateCopyCommandEncoder();
        for (size_t model = 0; model < assets.size(); ++model) {
            const GaussianSplatAsset::Asset& asset = *assets[model].first;
            if (asset.mColorFormat != format) {
                continue;
            }
            const GaussianSplatAsset::TextureSize& size = asset.mColorTextureSize;
            tq::render::Footprint footprint;
            footprint.mWidth = size.mWidth;
            footprint.mHeight = size.mHeight;
            // The pitch is the colour data size of one row at the asset's width, so the total size
            // is that pitch times the asset's height.
            footprint.mRowPitch = static_cast<int32_t>(GaussianSplatAsset::CalcColorDataSize({size.mWidth, 1}, format));
            footprint.mTotalSize = footprint.mRowPitch * size.mHeight;
            // The texture is left in the copy state after the copies; BindModelData moves it to
            // the shader-resource state before the view kernel reads it.
            copy->TextureTransitionBarrier(*texture, kCopyDestinationState);
            // Copies to column 0 at the asset's first row from the asset's byte offset in
            // mUploadColorData; assets and offsets come from the same list, so index `model`
            // matches in both.
            copy->CopyToTextureFromBuffer(*texture, {}, 0, static_cast<int>(offsets[model].mColorRow),
                                          mUploadColorData.GetBuffer(), footprint,
                                          static_cast<int>(offsets[model].mColorOffset));
        }
        copy->EndEncoding();
    }
}

// Uploads each instance's ramps as seven rows from row 7k and its gradients as row k of two float
// textures, recreating a texture and its staging buffer only when it must grow. Both lookups
// finish before anything is written.
void GaussianSplatRenderer::UpdateParametersTextures(tq::render::CommandList& commandList,
                                                     const tq::PackedParameters& packed,
                                                     const std::vector<ModelInfo>& models) {
    const std::vector<const uint8_t*> ramps = InstanceStructs(packed, models, "Ramps", kRampsBytesPerInstance);
    const std::vector<const uint8_t*> gradients =
        InstanceStructs(packed, models, "Gradients", kGradientBytesPerInstance);
    // Textures and their staging are made for at least one instance, so an empty frame still
    // has both to bind.
    const uint64_t instances = std::max<uint64_t>(ramps.size(), 1);

    // Textures only grow: a frame with fewer instances keeps the larger texture and copies only
    // its own records. Example: 3 instances need 21 ramp rows, so a texture with 28 rows is kept.
    if (!mRampsTexture || kRampsPerInstance * instances > static_cast<uint64_t>(mRampsRowCount)) {
        const auto rows = static_cast<int32_t>(kRampsPerInstance * instances);
        mRampsUploadBuffer.CreateIfRequredWithSizeInBytes(instances * kRampsBytesPerInstance);
        mRampsTexture = mDevice.CreateTexture("RampsTexture", Texture2D(Format::R32_FLOAT, kRampSize, rows),
                                              ResourceHeapType::Default, kCopyDestinationState);
        mDevice.CreateTextureView(*mParameterTexturesRange, 0, *mRampsTexture);
        mRampsRowCount = rows;
    }
    CopyRecords(mRampsUploadBuffer, ramps, kRampsBytesPerInstance);

    if (!mGradientsTexture || instances > static_cast<uint64_t>(mGradientsRowCount)) {
        const auto rows = static_cast<int32_t>(instances);
        mGradientsUploadBuffer.CreateIfRequredWithSizeInBytes(instances * kGradientBytesPerInstance);
        mGradientsTexture =
            mDevice.CreateTexture("GradientsTexture", Texture2D(Format::R32G32B32A32_FLOAT, kRampSize, rows),
                                  ResourceHeapType::Default, kCopyDestinationState);
        mDevice.CreateTextureView(*mParameterTexturesRange, 1, *mGradientsTexture);
        mGradientsRowCount = rows;
    }
    CopyRecords(mGradientsUploadBuffer, gradients, kGradientBytesPerInstance);

    auto copy = commandList.CreateCopyCommandEncoder();
    // Both textures get the same sequence: into the copy state, a copy from their staging buffer,
    // then into the shader-resource state the kernels read them in.
    for (auto [texture, staging] : {std::pair{mRampsTexture.get(), &mRampsUploadBuffer},
                                    std::pair{mGradientsTexture.get(), &mGradientsUploadBuffer}}) {
        copy->TextureTransitionBarrier(*texture, kCopyDestinationState);
        copy->CopyToTextureFromBuffer(*texture, {}, staging->GetBuffer(), 0);
        copy->TextureTransitionBarrier(*texture, kShaderResourceState);
    }
    copy->EndEncoding();
}

// Sizes the noise buffer to the instance count and copies the records in drawing order, so
// instance k reads record k at k * sizeof(NoiseConstants1).
void GaussianSplatRenderer::UpdateNoiseConstants(const tq::PackedParameters& packed,
                                                 const std::vector<ModelInfo>& models) {
    const std::vector<const uint8_t*> noise =
        InstanceStructs(packed, models, "NoiseConstants", sizeof(NoiseConstants1));
    mNoiseConstantsBuffer.CreateIfRequred(noise.size());
    CopyRecords(mNoiseConstantsBuffer, noise, sizeof(NoiseConstants1));
}

// Counts each splat once per instance, the same total GetModelOffsets and CreateResourcesForAssets
// reach, so the shared buffers and the sort agree on their length.
uint64_t GaussianSplatRenderer::GetAllSplatsCount(const std::vector<ModelInfo>& models) const {
    uint64_t splats = 0;
    for (const ModelInfo& model : models) {
        splats += model.mAsset->mSplatCount * model.mInstances.size();
    }
    return splats;
}

uint64_t GaussianSplatRenderer::GetAllInstancesCount(const std::vector<ModelInfo>& models) const {
    uint64_t instances = 0;
    for (const ModelInfo& model : models) {
        instances += model.mInstances.size();
    }
    return instances;
}

// Returns the file's bytes read in one pass, so an empty file gives an empty vector; a file that
// fails to open falls through to the throw with its path.
std::vector<uint8_t> ReadVector2(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (file) {
        try {
            return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        } catch (const std::ios_base::failure&) {
            // Opened but unreadable, such as a directory: the stream buffer throws the library's
            // own text, so it fails below like a file that does not open.
        }
    }
    TQ_THROW(1, fmt::format("Failed to read the file \"{}\"", path.string()));
}
