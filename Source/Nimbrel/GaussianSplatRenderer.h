#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Nimbrel/FillBackground.h"
#include "Nimbrel/GaussianSplatAsset.h"
#include "Nimbrel/GpuSorting.h"
#include "Nimbrel/ModelInfo.h"
#include "Nimbrel/RenderShapesPass.h"
#include "Nimbrel/RenderSplatsPass.h"
#include "PluginBase/MakeUnique.h"
#include "PluginBase/PluginState.h"
#include "PluginBase/RenderRecords.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/Device.h"
#include "RenderHelper/Buffer.h"
#include "RenderHelper/ComputeProgram.h"
#include "RenderHelper/StructuredBuffer.h"
#include "SplatRecords.h"

// The colour textures an asset list needs, by colour format.
struct ColorTextureSizes {
    std::array<bool, 3> mPresent{};
    std::array<int32_t, 3> mWidths{};
    std::array<uint64_t, 3> mHeights{};
};

// Every GPU resource of splat rendering on one device for one host thread: the uploaded assets,
// per-instance constants and parameter textures, per-splat results, the sampler and descriptor
// ranges, and the sort. Made on the thread whose device context holds it (its descriptor ranges
// come from that thread's heaps) and used only there.
class GaussianSplatRenderer {
public:
    // One model's asset and its instance count, in model order.
    using AssetList = std::vector<std::pair<const GaussianSplatAsset::Asset*, int>>;

    // Where one model's data sits in the shared buffers. Instances are numbered k = 0, 1, ... over
    // the models in order and, within a model, over its instances; the model's instances take
    // consecutive indices from mFirstInstance and consecutive runs of its splat count in the
    // per-splat buffers from mFirstSplat.
    struct ModelOffsets {
        uint64_t mPosOffset = 0;    // bytes into "SplatPos"
        uint64_t mOtherOffset = 0;  // bytes into "SplatOther"
        uint64_t mSHOffset = 0;     // bytes into "SplatSH"
        uint64_t mChunkOffset = 0;  // bytes into "SplatChunks"
        uint64_t mColorOffset = 0;  // bytes into "UploadColorData"
        uint64_t mColorRow = 0;     // first row in the colour texture of the model's colour format
        uint64_t mFirstInstance = 0;
        uint64_t mFirstSplat = 0;
    };

    explicit GaussianSplatRenderer(tq::render::Device& device);
    ~GaussianSplatRenderer();
    GaussianSplatRenderer(const GaussianSplatRenderer&) = delete;
    GaussianSplatRenderer& operator=(const GaussianSplatRenderer&) = delete;

    // Records one whole frame of the models into a new list, unexecuted: uploads, depth keys and
    // the GPU sort, view data, the splats drawn front to back into the target (through "ZDepthRT"
    // and the composite when the Z-depth output is on). `view` and `projection` are V and P.
    tq::UniquePtr<tq::render::CommandList> SortAndRenderSplats(tq::render::Device& device, const glm::mat4& view,
                                                               const glm::mat4& projection,
                                                               const tq::DrawInfo& drawInfo,
                                                               const std::vector<ModelInfo>& models,
                                                               tq::render::Texture& target);
    // Computes one record per splat of every instance, in model, instance and splat order: the
    // splat placed, cropped, moved, graded and lit, in the terms of a splat file; left-out splats
    // carry only `skip` 1. Runs on the GPU and waits for it; no splats makes nothing.
    std::vector<ExportSplatData> ExportData(const tq::PackedParameters& packed, std::span<const tq::LightInfo> lights,
                                            const std::vector<ModelInfo>& models);
    // Records the identity order, each instance's depth keys and the sort of all of them.
    void SortPoints(tq::render::ComputeCommandEncoder& encoder, const tq::DrawInfo& drawInfo,
                    const std::vector<ModelInfo>& models);
    // Fills the per-instance constants and records each instance's view-data dispatch.
    void CalcViewData(tq::render::ComputeCommandEncoder& encoder, const glm::mat4& view, const glm::mat4& projection,
                      const tq::DrawInfo& drawInfo, const std::vector<ModelInfo>& models, int width, int height);

    // Uploads the assets' data in list order, sizes the per-splat and per-instance buffers and
    // records the colour-texture copies into the list.
    void CreateResourcesForAssets(tq::render::CommandList& commandList, const AssetList& assets);
    // Fills the ramps and gradients textures from each instance's packed "Ramps{}" and
    // "Gradients{}" (its model number in the braces); records the copies into the list.
    void UpdateParametersTextures(tq::render::CommandList& commandList, const tq::PackedParameters& packed,
                                  const std::vector<ModelInfo>& models);
    // Fills "NoiseConstantsBuffer" with each instance's packed "NoiseConstants{}".
    void UpdateNoiseConstants(const tq::PackedParameters& packed, const std::vector<ModelInfo>& models);

    // N: splats of all instances; I: instances of all models.
    uint64_t GetAllSplatsCount(const std::vector<ModelInfo>& models) const;
    uint64_t GetAllInstancesCount(const std::vector<ModelInfo>& models) const;

    // The offsets of each model of the list. Fails for a colour format without a texture.
    static std::vector<ModelOffsets> GetModelOffsets(const AssetList& assets);
    // One pair (asset, instance count) per model, in model order.
    static AssetList GetAssetList(const std::vector<ModelInfo>& models);

private:
    friend struct GaussianSplatRendererProbe;

    void UploadColorTextures(tq::render::CommandList& commandList, const AssetList& assets,
                             const std::vector<ModelOffsets>& offsets, const ColorTextureSizes& sizes);

    // The register maps of the frame's three kernels.
    void AddFrameRootParameters();
    // The register map of the export kernel.
    void AddExportRootParameters();
    // "LightsBuffer" holding the lights, or one unwritten record when there are none.
    void UploadLights(std::span<const tq::LightInfo> lights);
    // Binds a model's data for the view or export kernel: its asset buffers at its offsets, its
    // colour texture and its format word and colour row.
    void BindModelData(tq::render::ComputeCommandEncoder& encoder, ComputeProgram& program,
                       const GaussianSplatAsset::Asset& asset, const ModelOffsets& at);
    // "ZDepthRT" in the target's format and size, re-made when either differs.
    tq::render::Texture& GetZDepthTarget(const tq::render::Texture& target);

    tq::render::Device& mDevice;
    ComputeProgram mSetIndicesProgram;
    StructuredBuffer<NoiseConstants1> mNoiseConstantsBuffer;
    ComputeProgram mCalcDistancesProgram;
    StructuredBuffer<AddPadding<CalcDistancesConstantsWithoutPadding>> mCalcDistancesConstants;
    tq::UniquePtr<tq::render::DescriptorRange> mSamplerRange;
    tq::UniquePtr<tq::render::Sampler> mLinearSampler;
    tq::UniquePtr<tq::render::DescriptorRange> mParameterTexturesRange;  // 0 ramps, 1 gradients
    Buffer mRampsUploadBuffer;
    tq::UniquePtr<tq::render::Texture> mRampsTexture;
    int32_t mRampsRowCount = 0;
    Buffer mGradientsUploadBuffer;
    tq::UniquePtr<tq::render::Texture> mGradientsTexture;
    int32_t mGradientsRowCount = 0;
    ComputeProgram mCalcViewDataProgram;
    StructuredBuffer<AddPadding<CalcViewDataConstantsWithoutPadding>> mCalcViewDataConstants;
    StructuredBuffer<ModelConstants1> mModelConstants;
    StructuredBuffer<tq::LightInfo> mLightsBuffer;
    ComputeProgram mExportDataProgram;
    StructuredBuffer<uint32_t> mSplatSortDistances;
    StructuredBuffer<uint32_t> mSplatSortKeys;
    Buffer mSplatPos;
    Buffer mSplatOther;
    Buffer mSplatSH;
    Buffer mUploadColorData;
    std::array<tq::UniquePtr<tq::render::Texture>, 3> mColorTextures;  // by colour format
    tq::UniquePtr<tq::render::DescriptorRange> mColorRange;            // descriptor f: format f
    StructuredBuffer<GaussianSplatAsset::ChunkInfo> mSplatChunks;
    Buffer mSplatViewData;
    StructuredBuffer<AddPadding<ExportConstantsWithoutPadding>> mExportConstants;
    StructuredBuffer<ExportSplatData> mExportSplatData;
    StructuredBuffer<ExportSplatData> mExportSplatDataReadback;
    StructuredBuffer<uint16_t> mIndexBuffer;
    GpuSorting mSorting;
    RenderSplatsPass mRenderSplatsPass;
    FillBackgroundPass mFillBackgroundPass;
    tq::UniquePtr<tq::render::Texture> mZDepthRT;
    RenderSplatsBoxesPass mRenderSplatsBoxesPass;
    RenderShapesPass mRenderShapesPass;
};

// The whole file at the path as bytes.
std::vector<uint8_t> ReadVector2(const std::filesystem::path& path);
