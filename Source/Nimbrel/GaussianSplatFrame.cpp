// One frame of the splat renderer: per-instance constants, the depth keys and the sort, the view
// data, and the passes that draw the splats into the target.

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "Nimbrel/GaussianSplatRenderer.h"
#include "Nimbrel/PackedStruct.h"
#include "Nimbrel/ShapesInfo.h"
#include "Nimbrel/SplatKernelBindings.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/CommandEncoder.h"

namespace {

using tq::render::DescriptorRangeType;
using namespace splat_kernels;

// kRenderTargetState is the state the z-depth target is created in; kShaderResourceState is the
// state BindModelData moves each colour texture to before the view kernel reads it.
constexpr tq::render::TextureState kRenderTargetState = 4;
constexpr tq::render::TextureState kShaderResourceState = 3;

// Packs the two 32-bit root constants both kernels take: the first holds the position format in
// bits 0–7, the scale format in bits 8–15 and the SH format from bit 16 up, the second the asset's
// first row in its colour format's texture, cut to 32 bits. Example: formats 1, 2 and 3 with row
// 40 give {0x030201, 40}.
SplatConstants ModelSplatConstants(const GaussianSplatAsset::Asset& asset, uint64_t colorRow) {
    return {uint32_t(asset.mPosFormat) | (uint32_t(asset.mScaleFormat) << 8) | (uint32_t(asset.mSHFormat) << 16),
            uint32_t(colorRow)};
}

// The view kernel's coding of the camera: 2 orthographic; otherwise 0 for a top-left origin,
// whose projection turns y over, and 1 for the others.
uint32_t ViewCameraType(const tq::DrawInfo& info) {
    // Orthographic is tested first, so an orthographic camera with a top-left origin is still
    // coded 2.
    if (info.mCameraInfo.mCameraType == tq::CameraType::Orthographic) {
        return 2;
    }
    return info.mNativeOrigin == tq::NativeOrigin::TopLeft ? 0 : 1;
}

// The frame's bound on the Jacobian's x/z and y/z: 1.3 / P00 of the whole frame, the same in
// every tile (the tile's P00 grows as the tile narrows).
float FrameJacobianLimit(const tq::DrawInfo& info, float p00) {
    // Example: mScaleX 1, full width 1920, output width 960 and P00 2 give 1.3 * 1 * 1920 / (2 *
    // 960) = 0.65.
    return 1.3f * info.mScaleX * float(info.mFullWidth) / (p00 * float(info.mOutputWidth));
}

}  // namespace

// Declares the root parameters of the index, distance and view-data kernels, and is called once
// from the constructor. SortPoints, CalcViewData and BindModelData bind by the same register
// constants, so each slot declared here needs a matching bind there before a dispatch.
void GaussianSplatRenderer::AddFrameRootParameters() {
    mSetIndicesProgram.DoAddUnorderedAccessBufferView(kOrderRegister);
    // One 32-bit constant: the total splat count SortPoints sets.
    mSetIndicesProgram.DoAddConstants(1, kSplatCountRegister);

    ComputeProgram& distances = mCalcDistancesProgram;
    distances.DoAddShaderResourceBufferView(kChunksRegister);
    distances.DoAddShaderResourceBufferView(kPositionsRegister);
    // Two 32-bit constants, filled from the pair ModelSplatConstants builds.
    distances.DoAddConstants(2, kSplatConstantsRegister);
    distances.DoAddUnorderedAccessBufferView(kDistancesRegister);
    distances.DoAddConstantBufferView(kNoiseRegister);
    // One table of two textures: the ramps texture at index 0 and the gradients texture at index
    // 1, whose views UpdateParametersTextures writes.
    distances.DoAddDescriptorTable(DescriptorRangeType::Texture, 2, kParameterTexturesRegister);
    distances.DoAddDescriptorTable(DescriptorRangeType::Sampler, 1, kSamplerRegister);
    distances.DoAddConstantBufferView(kDistanceConstantsRegister);

    ComputeProgram& view = mCalcViewDataProgram;
    view.DoAddShaderResourceBufferView(kChunksRegister);
    view.DoAddShaderResourceBufferView(kPositionsRegister);
    view.DoAddShaderResourceBufferView(kOtherRegister);
    view.DoAddShaderResourceBufferView(kSHRegister);
    // A table of one texture; BindModelData starts it at the colour range entry whose index is the
    // asset's colour format.
    view.DoAddDescriptorTable(DescriptorRangeType::Texture, 1, kColorRegister);
    view.DoAddConstants(2, kSplatConstantsRegister);
    view.DoAddConstantBufferView(kViewConstantsRegister);
    view.DoAddConstantBufferView(kNoiseRegister);
    view.DoAddDescriptorTable(DescriptorRangeType::Texture, 2, kParameterTexturesRegister);
    view.DoAddDescriptorTable(DescriptorRangeType::Sampler, 1, kSamplerRegister);
    view.DoAddConstantBufferView(kModelConstantsRegister);
    view.DoAddUnorderedAccessBufferView(kViewDataRegister);
    view.DoAddShaderResourceBufferView(kLightsRegister);
}

// Pairs each model's asset with its instance count, in model order. GetModelOffsets and the upload
// helpers walk this list, so its order must match the models vector for instance k and each byte
// offset to line up between the uploads and the kernels.
GaussianSplatRenderer::AssetList GaussianSplatRenderer::GetAssetList(const std::vector<ModelInfo>& models) {
    AssetList assets;
    assets.reserve(models.size());
    for (const ModelInfo& model : models) {
        assets.emplace_back(model.mAsset, static_cast<int>(model.mInstances.size()));
    }
    return assets;
}

// Reuses the held z-depth texture while its format, width and height equal the target's; any other
// difference in those three makes a new texture in kRenderTargetState. Example: a target resized
// from 1920x1080 to 1280x720 replaces the held texture on the next call.
tq::render::Texture& GaussianSplatRenderer::GetZDepthTarget(const tq::render::Texture& target) {
    const tq::render::TextureDescription& wanted = target.GetDescription();
    if (mZDepthRT) {
        const tq::render::TextureDescription& held = mZDepthRT->GetDescription();
        if (held.mFormat == wanted.mFormat && held.mWidth == wanted.mWidth && held.mHeight == wanted.mHeight) {
            return *mZDepthRT;
        }
    }
    tq::render::TextureDescription description;
    description.mTextureType = tq::render::TextureType::Texture2D;
    description.mFormat = wanted.mFormat;
    description.mWidth = wanted.mWidth;
    description.mHeight = wanted.mHeight;
    description.mFlags = tq::render::TextureFlags::RenderTargetShaderResource;
    // The old texture is released before the new one is created, so the two are never alive
    // together.
    mZDepthRT.reset();
    mZDepthRT = mDevice.CreateTexture("ZDepthRT", description, tq::render::ResourceHeapType::Default,
                                      kRenderTargetState);
    return *mZDepthRT;
}

// Records one whole frame into a new command list returned to the caller. Uploads come first:
// CreateResourcesForAssets sizes the view-data, distance, key and distance-constant buffers by the
// frame's splat and instance totals, and the parameter textures and noise records are filled
// before the compute kernels bind them. Sorting and view data then run in one compute encoder, and
// the splat, background and shape passes read their results afterwards.
tq::UniquePtr<tq::render::CommandList> GaussianSplatRenderer::SortAndRenderSplats(
    tq::render::Device& device, const glm::mat4& view, const glm::mat4& projection, const tq::DrawInfo& drawInfo,
    const std::vector<ModelInfo>& models, tq::render::Texture& target) {
    const tq::PackedParameters& packed = *drawInfo.mPackedParameters;
    const auto common = ReadPackedStruct<CommonCpp>(packed, "CommonCpp");

    tq::render::Device::Context& context = device.GetCurrentThreadContext();
    tq::UniquePtr<tq::render::CommandList> list = context.mCommandQueue->CreateCommandList("MainCommandList");
    list->SetDescriptorHeaps(*context.mCbvSrvUavHeap, context.mSamplerHeap.get());

    CreateResourcesForAssets(*list, GetAssetList(models));
    UpdateParametersTextures(*list, packed, models);
    UpdateNoiseConstants(packed, models);

    {
        auto encoder = list->CreateComputeCommandEncoder();
        SortPoints(*encoder, drawInfo, models);
        CalcViewData(*encoder, view, projection, drawInfo, models, drawInfo.mOutputWidth, drawInfo.mOutputHeight);
        // The compute work is closed here, before the render passes record onto the same list.
        encoder->EndEncoding();
    }

    // With z-depth on, splats go into a separate texture of the target's format and size, and the
    // fill-background pass is then given that texture and the sampler range and renders into the
    // target; with it off, splats go straight to the target.
    const bool zDepth = common._drawZDepthEnabled != 0;
    tq::render::Texture& splatTarget = zDepth ? GetZDepthTarget(target) : target;
    mRenderSplatsPass.Render(*list, mSplatSortKeys, mSplatViewData, mIndexBuffer, ToInt(GetAllSplatsCount(models)),
                             drawInfo, splatTarget);
    if (zDepth) {
        mFillBackgroundPass.Render(*list, *mZDepthRT, *mSamplerRange, target);
    }
    // Shapes are drawn last and always onto the target itself, even when the splats went into the
    // z-depth texture.
    const ShapesInfo shapes = CollectShapes(packed, models);
    mRenderShapesPass.Render(*list, view, projection, drawInfo, shapes.mPoints, shapes.mSpheres, shapes.mBoxes,
                             shapes.mYGrids, target);
    return list;
}

// Builds the depth-sorted splat order for all instances at once. One kernel writes the key buffer
// over the whole splat count, the distance kernel writes one 32-bit value per splat for each
// instance at that instance's first splat, and mSorting then sorts the keys by those values. With
// no splats nothing is recorded and the key buffer keeps its old contents.
void GaussianSplatRenderer::SortPoints(tq::render::ComputeCommandEncoder& encoder, const tq::DrawInfo& drawInfo,
                                       const std::vector<ModelInfo>& models) {
    const uint64_t splats = GetAllSplatsCount(models);
    if (splats == 0) {
        return;
    }
    tq::render::Buffer& keys = mSplatSortKeys.GetBuffer();
    // Orders this write of the keys after any earlier unordered-access use of the same buffer.
    encoder.BufferUnorderedAccessBarrier(keys);
    encoder.SetRootSignature(mSetIndicesProgram.GetRootSignature());
    mSetIndicesProgram.DoSetRootUnorderedAccessBufferView(encoder, kOrderRegister, keys, 0);
    mSetIndicesProgram.DoSetRoot32BitConstant(encoder, kSplatCountRegister, uint32_t(splats));
    encoder.SetPipelineState(mSetIndicesProgram.GetPipelineState());
    encoder.Dispatch(GroupsFor(splats), 1, 1, kThreadsPerGroup, 1, 1);

    ComputeProgram& program = mCalcDistancesProgram;
    encoder.SetRootSignature(program.GetRootSignature());
    program.DoSetRootDescriptorTable(encoder, kSamplerRegister, *mSamplerRange, 0);
    program.DoSetRootDescriptorTable(encoder, kParameterTexturesRegister, *mParameterTexturesRange, 0);

    const AssetList assets = GetAssetList(models);
    const std::vector<ModelOffsets> offsets = GetModelOffsets(assets);
    // One padded record per instance, at index k = the model's first instance + j. The buffer was
    // sized to the instance total in CreateResourcesForAssets, and each dispatch below binds
    // record k by its byte offset. Example: models of 2 and 3 instances use k 0–1 and 2–4.
    AddPadding<CalcDistancesConstantsWithoutPadding>* records = mCalcDistancesConstants.DoMap();
    for (size_t m = 0; m < models.size(); ++m) {
        for (size_t j = 0; j < models[m].mInstances.size(); ++j) {
            const ModelInfo::Instance& instance = models[m].mInstances[j];
            const uint64_t k = offsets[m].mFirstInstance + j;
            CalcDistancesConstantsWithoutPadding& record = records[k];
            record._CalcDistancesMatrixAlign = instance.mAlign;
            // The camera view from the draw info times the instance transform, with no projection
            // factor; CalcViewData instead uses the view matrix it is passed.
            record._CalcDistancesMatrixVP = drawInfo.mCameraInfo.mView * instance.mTransform;
            record._CalcDistancesSplatCount = uint32_t(models[m].mAsset->mSplatCount);
            record._CalcDistancesInstanceIndex = uint32_t(k);
        }
    }
    mCalcDistancesConstants.Unmap();

    tq::render::Buffer& distances = mSplatSortDistances.GetBuffer();
    // Per model the chunk and position slices and the format constants are bound once; per
    // instance only the distance, noise and constant offsets change. Models with no splats are
    // skipped and record no dispatch.
    for (size_t m = 0; m < models.size(); ++m) {
        const GaussianSplatAsset::Asset& asset = *models[m].mAsset;
        if (asset.mSplatCount == 0) {
            continue;
        }
        const ModelOffsets& at = offsets[m];
        program.DoSetRootShaderResourceBufferView(encoder, kChunksRegister, mSplatChunks.GetBuffer(),
                                                  ToInt(at.mChunkOffset));
        program.DoSetRootShaderResourceBufferView(encoder, kPositionsRegister, mSplatPos.GetBuffer(),
                                                  ToInt(at.mPosOffset));
        const SplatConstants splatConstants = ModelSplatConstants(asset, at.mColorRow);
        program.DoSetRoot32BitConstants(encoder, kSplatConstantsRegister, 2, &splatConstants);
        for (size_t j = 0; j < models[m].mInstances.size(); ++j) {
            const uint64_t k = at.mFirstInstance + j;
            // Each instance has its own run of splats: instance j starts at the model's first
            // splat plus j * splatCount. Example: a model whose first splat is 1000 with 500
            // splats puts instance 2 at splat 2000, byte 8000 of the 4-byte distance buffer.
            const uint64_t firstSplat = at.mFirstSplat + j * asset.mSplatCount;
            program.DoSetRootUnorderedAccessBufferView(encoder, kDistancesRegister, distances,
                                                       ToInt(firstSplat * sizeof(uint32_t)));
            program.DoSetRootConstantBufferView(encoder, kNoiseRegister, mNoiseConstantsBuffer.GetBuffer(),
                                                ToInt(k * sizeof(NoiseConstants1)));
            program.DoSetRootConstantBufferView(encoder, kDistanceConstantsRegister, mCalcDistancesConstants.GetBuffer(),
                                                ToInt(k * sizeof(AddPadding<CalcDistancesConstantsWithoutPadding>)));
            encoder.SetPipelineState(program.GetPipelineState());
            encoder.Dispatch(GroupsFor(asset.mSplatCount), 1, 1, kThreadsPerGroup, 1, 1);
        }
    }

    // These barriers make the key and distance writes visible to the sort, and the last one makes
    // the sorted keys visible to the splat pass that reads them.
    encoder.BufferUnorderedAccessBarrier(keys);
    encoder.BufferUnorderedAccessBarrier(distances);
    mSorting.Dispatch(encoder, ToInt(splats), mSplatSortDistances, mSplatSortKeys);
    encoder.BufferUnorderedAccessBarrier(keys);
}

// Writes the per-splat view data the splat pass draws from, one dispatch per instance. It uploads
// the lights, fills one model-constants record and one padded view-constants record per instance,
// then binds each model's data once and each instance's records by offset k before dispatching
// over its splats; width and height become the screen parameters.
void GaussianSplatRenderer::CalcViewData(tq::render::ComputeCommandEncoder& encoder, const glm::mat4& view,
                                         const glm::mat4& projection, const tq::DrawInfo& drawInfo,
                                         const std::vector<ModelInfo>& models, int width, int height) {
    const tq::PackedParameters& packed = *drawInfo.mPackedParameters;
    const auto common = ReadPackedStruct<CommonCpp>(packed, "CommonCpp");
    const uint64_t instances = GetAllInstancesCount(models);
    // Both per-instance buffers are sized to the instance total here, before records 0 to
    // instances-1 are written below.
    mCalcViewDataConstants.CreateIfRequred(instances);
    mModelConstants.CreateIfRequred(instances);

    ComputeProgram& program = mCalcViewDataProgram;
    encoder.SetRootSignature(program.GetRootSignature());
    program.DoSetRootDescriptorTable(encoder, kParameterTexturesRegister, *mParameterTexturesRange, 0);
    program.DoSetRootDescriptorTable(encoder, kSamplerRegister, *mSamplerRange, 0);

    // A null light pointer counts as no lights whatever the count says; UploadLights then still
    // keeps a one-record buffer so the lights view has something to bind.
    const uint64_t lights = drawInfo.mLights != nullptr ? drawInfo.mLightsCount : 0;
    UploadLights({drawInfo.mLights, lights});

    const AssetList assets = GetAssetList(models);
    const std::vector<ModelOffsets> offsets = GetModelOffsets(assets);
    CalcViewDataConstantsWithoutPadding frame{};
    frame._MatrixVP = projection * view;
    frame._MatrixCamera = view;
    frame._MatrixP = projection;
    frame._VecScreenParams = glm::vec4(float(width), float(height), 0.0f, 0.0f);
    // Column 3 of the inverse view matrix is the camera's world position, with w = 1.
    frame._VecWorldSpaceCameraPos = glm::inverse(view)[3];
    frame._SplatScale = 1.0f;
    frame._SplatOpacityScale = 1.0f;
    frame._CameraType = ViewCameraType(drawInfo);
    frame._LightsCount = uint32_t(lights);
    frame._DrawZDepth = common._drawZDepthEnabled != 0 ? 1 : 0;
    frame._ZDepthNear = common._zDepthNear;
    frame._ZDepthFar = common._zDepthFar;
    // projection[0][0] is P00 in glm's column-major indexing.
    frame._JacobianLimit = FrameJacobianLimit(drawInfo, projection[0][0]);

    // Every structure is read before a buffer is mapped, so a missing one changes nothing.
    std::vector<ModelConstants1> modelConstants;
    modelConstants.reserve(instances);
    for (const ModelInfo& model : models) {
        for (const ModelInfo::Instance& instance : model.mInstances) {
            // Each instance reads the structure named after its model number, so instances that
            // share a number get equal records; the loops run in model then instance order,
            // matching k.
            modelConstants.push_back(
                ReadPackedStruct<ModelConstants1>(packed, fmt::format("ModelConstants{}", instance.mModelNumber)));
        }
    }
    std::copy(modelConstants.begin(), modelConstants.end(), mModelConstants.DoMap());
    mModelConstants.Unmap();

    // The mapped records are indexed by k from GetModelOffsets, not by position in these loops.
    AddPadding<CalcViewDataConstantsWithoutPadding>* records = mCalcViewDataConstants.DoMap();
    for (size_t m = 0; m < models.size(); ++m) {
        const GaussianSplatAsset::Asset& asset = *models[m].mAsset;
        for (size_t j = 0; j < models[m].mInstances.size(); ++j) {
            const ModelInfo::Instance& instance = models[m].mInstances[j];
            const uint64_t k = offsets[m].mFirstInstance + j;
            // Each record starts from the frame fields shared by all instances, then takes its own
            // matrices and counts.
            CalcViewDataConstantsWithoutPadding record = frame;
            record._MatrixAlign = instance.mAlign;
            record._MatrixTransform = instance.mTransform;
            record._MatrixWorldToObject = instance.mWorldToObject;
            // Align applies first, then the instance transform, then the view.
            record._MatrixMV = view * instance.mTransform * instance.mAlign;
            record._SHOrder = asset.mSHDegree;
            record._SplatCount = uint32_t(asset.mSplatCount);
            record._DrawingIndex = uint32_t(k);
            // Assigns through the unpadded base, so only the record's fields are written and its
            // padding is left as is.
            static_cast<CalcViewDataConstantsWithoutPadding&>(records[k]) = record;
        }
    }
    mCalcViewDataConstants.Unmap();

    // The lights view is bound once at offset 0 and serves every dispatch below.
    program.DoSetRootShaderResourceBufferView(encoder, kLightsRegister, mLightsBuffer.GetBuffer(), 0);
    for (size_t m = 0; m < models.size(); ++m) {
        const GaussianSplatAsset::Asset& asset = *models[m].mAsset;
        if (asset.mSplatCount == 0) {
            continue;
        }
        const ModelOffsets& at = offsets[m];
        BindModelData(encoder, program, asset, at);
        for (size_t j = 0; j < models[m].mInstances.size(); ++j) {
            const uint64_t k = at.mFirstInstance + j;
            // Same per-instance splat run as in SortPoints; the byte offset here uses the
            // SplatViewData stride.
            const uint64_t firstSplat = at.mFirstSplat + j * asset.mSplatCount;
            program.DoSetRootConstantBufferView(encoder, kViewConstantsRegister, mCalcViewDataConstants.GetBuffer(),
                                                ToInt(k * sizeof(AddPadding<CalcViewDataConstantsWithoutPadding>)));
            program.DoSetRootConstantBufferView(encoder, kModelConstantsRegister, mModelConstants.GetBuffer(),
                                                ToInt(k * sizeof(ModelConstants1)));
            program.DoSetRootConstantBufferView(encoder, kNoiseRegister, mNoiseConstantsBuffer.GetBuffer(),
                                                ToInt(k * sizeof(NoiseConstants1)));
            program.DoSetRootUnorderedAccessBufferView(encoder, kViewDataRegister, mSplatViewData.GetBuffer(),
                                                       ToInt(firstSplat * sizeof(SplatViewData)));
            encoder.SetPipelineState(program.GetPipelineState());
            encoder.Dispatch(GroupsFor(asset.mSplatCount), 1, 1, kThreadsPerGroup, 1, 1);
        }
    }
}

// Keeps at least one light record allocated so an empty span still leaves a buffer to bind. With
// no lights nothing is mapped and the old contents stay, but the view constants carry a count of
// 0.
void GaussianSplatRenderer::UploadLights(std::span<const tq::LightInfo> lights) {
    mLightsBuffer.CreateIfRequred(std::max<uint64_t>(lights.size(), 1));
    if (!lights.empty()) {
        std::copy(lights.begin(), lights.end(), mLightsBuffer.DoMap());
        mLightsBuffer.Unmap();
    }
}

// Binds one model's slices of the shared chunk, position, other and SH buffers by their byte
// offsets, moves its colour format's texture to the shader-resource state, starts the colour table
// at the entry for that format, and sets the two format constants. The texture for the format must
// exist, and UploadColorTextures makes textures only for formats present among the frame's assets.
void GaussianSplatRenderer::BindModelData(tq::render::ComputeCommandEncoder& encoder, ComputeProgram& program,
                                          const GaussianSplatAsset::Asset& asset, const ModelOffsets& at) {
    program.DoSetRootShaderResourceBufferView(encoder, kChunksRegister, mSplatChunks.GetBuffer(),
                                              ToInt(at.mChunkOffset));
    program.DoSetRootShaderResourceBufferView(encoder, kPositionsRegister, mSplatPos.GetBuffer(),
                                              ToInt(at.mPosOffset));
    program.DoSetRootShaderResourceBufferView(encoder, kOtherRegister, mSplatOther.GetBuffer(),
                                              ToInt(at.mOtherOffset));
    program.DoSetRootShaderResourceBufferView(encoder, kSHRegister, mSplatSH.GetBuffer(), ToInt(at.mSHOffset));
    const auto colorFormat = static_cast<int>(asset.mColorFormat);
    encoder.TextureTransitionBarrier(*mColorTextures[colorFormat], kShaderResourceState);
    program.DoSetRootDescriptorTable(encoder, kColorRegister, *mColorRange, colorFormat);
    const SplatConstants splatConstants = ModelSplatConstants(asset, at.mColorRow);
    program.DoSetRoot32BitConstants(encoder, kSplatConstantsRegister, 2, &splatConstants);
}
