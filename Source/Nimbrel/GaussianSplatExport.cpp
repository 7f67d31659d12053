// The scene export's computation: every splat of every instance as a splat-file record, computed
// on the GPU by "CSExportData" and read back.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "Nimbrel/GaussianSplatRenderer.h"
#include "Nimbrel/PackedStruct.h"
#include "Nimbrel/SplatKernelBindings.h"
#include "RenderHelper/StructuredBuffer.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/CommandEncoder.h"

namespace {

using namespace splat_kernels;

// Passed to the barrier that puts the export buffer in the state the read-back copy uses as its
// source.
constexpr tq::render::BufferState kCopySourceState = 2;
// One 768-byte constants slot per instance.
static_assert(sizeof(AddPadding<ExportConstantsWithoutPadding>) == 768);

// The Wigner matrix of band 1, 2 or 3 of an instance, (2l + 1)² floats row by row.
const std::vector<float>& BandRotation(const ModelInfo::Instance& instance, uint32_t band) {
    // Any band other than 1 or 2 returns the band-3 matrix; the callers pass only 1..3.
    switch (band) {
        case 1: return instance.mWignerD1;
        case 2: return instance.mWignerD2;
        default: return instance.mWignerD3;
    }
}

// Example: band 1 is 3 × 3 = 9 floats, band 2 is 25 and band 3 is 49.
uint64_t BandRotationSize(uint32_t band) { return uint64_t(2 * band + 1) * (2 * band + 1); }

// Every band rotation an asset uses must hold its whole matrix (a draw instance's are empty).
void CheckBandRotations(const std::vector<ModelInfo>& models) {
    for (const ModelInfo& model : models) {
        for (const ModelInfo::Instance& instance : model.mInstances) {
            // The degree is capped at 3, so a degree-0 asset checks no band; an instance with
            // empty matrices passes only when its asset has degree 0.
            for (uint32_t band = 1; band <= std::min<uint32_t>(model.mAsset->mSHDegree, 3); ++band) {
                const uint64_t size = BandRotation(instance, band).size();
                if (size != BandRotationSize(band)) {
                    TQ_THROW(1, fmt::format("Wrong size {} of the band {} SH rotation", size, band));
                }
            }
        }
    }
}

// The instance's export constants. Arrays of bands above the asset's degree keep what they held:
// the kernel does not read them.
void FillExportConstants(ExportConstantsWithoutPadding& record, const ModelInfo& model,
                         const ModelInfo::Instance& instance, uint64_t drawingIndex, uint64_t lightsCount) {
    const GaussianSplatAsset::Asset& asset = *model.mAsset;
    record._ExportMatrixAlign = instance.mAlign;
    record._ExportMatrixTransform = instance.mTransform;
    record._ExportMatrixUnscale = instance.mUnscale;
    record._ExportRotationQuat = instance.mRotation;
    glm::vec4* const bands[3] = {record._ExportWignerD1, record._ExportWignerD2, record._ExportWignerD3};
    for (uint32_t band = 1; band <= std::min<uint32_t>(asset.mSHDegree, 3); ++band) {
        // Copies (2l + 1)² floats into the record's vec4 array; CheckBandRotations has already
        // confirmed that each vector holds exactly that many.
        std::memcpy(bands[band - 1], BandRotation(instance, band).data(), BandRotationSize(band) * sizeof(float));
    }
    record._ExportSplatScale = instance.mSplatScale;
    record._ExportSplatOpacityScale = 1.0f;
    record._ExportSHOrder = asset.mSHDegree;
    record._ExportSplatCount = uint32_t(asset.mSplatCount);
    // The drawing index is the instance's global slot k, the same index that selects its constants
    // slots.
    record._ExportDrawingIndex = uint32_t(drawingIndex);
    record._ExportLightsCount = uint32_t(lightsCount);
}

}  // namespace

// Declares every binding that ExportData sets on the export program. These are buffer views for
// chunks, positions, other data, SH and lights, texture tables for colour and the parameter
// textures, and a sampler table. Two root constants, constant-buffer views for noise, model and
// export constants, and an unordered-access view for the output records complete the set.
void GaussianSplatRenderer::AddExportRootParameters() {
    ComputeProgram& program = mExportDataProgram;
    program.DoAddShaderResourceBufferView(kChunksRegister);
    program.DoAddShaderResourceBufferView(kPositionsRegister);
    program.DoAddShaderResourceBufferView(kOtherRegister);
    program.DoAddShaderResourceBufferView(kSHRegister);
    program.DoAddDescriptorTable(tq::render::DescriptorRangeType::Texture, 1, kColorRegister);
    program.DoAddConstants(2, kSplatConstantsRegister);
    program.DoAddConstantBufferView(kNoiseRegister);
    program.DoAddDescriptorTable(tq::render::DescriptorRangeType::Texture, 2, kParameterTexturesRegister);
    program.DoAddDescriptorTable(tq::render::DescriptorRangeType::Sampler, 1, kSamplerRegister);
    program.DoAddConstantBufferView(kModelConstantsRegister);
    program.DoAddShaderResourceBufferView(kLightsRegister);
    program.DoAddUnorderedAccessBufferView(kExportRecordsRegister);
    program.DoAddConstantBufferView(kExportConstantsRegister);
}

std::vector<ExportSplatData> GaussianSplatRenderer::ExportData(const tq::PackedParameters& packed,
                                                               std::span<const tq::LightInfo> lights,
                                                               const std::vector<ModelInfo>& models) {
    // Nothing to export makes nothing. Records that would not fit the GPU's buffers, and band
    // rotations of the wrong size, fail before anything is made or uploaded.
    const uint64_t splats = GetAllSplatsCount(models);
    if (splats == 0) {
        return {};
    }
    // Checked before any command list or upload exists, so an oversized export throws with nothing
    // recorded.
    mExportSplatData.CheckCount(splats);
    CheckBandRotations(models);

    tq::render::Device::Context& context = mDevice.GetCurrentThreadContext();
    tq::UniquePtr<tq::render::CommandList> list = context.mCommandQueue->CreateCommandList("ExportData");
    list->SetDescriptorHeaps(*context.mCbvSrvUavHeap, context.mSamplerHeap.get());
    const AssetList assets = GetAssetList(models);
    CreateResourcesForAssets(*list, assets);
    UpdateParametersTextures(*list, packed, models);
    UpdateNoiseConstants(packed, models);

    auto encoder = list->CreateComputeCommandEncoder();
    // The buffers grow only as needed: the GPU records and their read-back copy hold every splat,
    // and the constants hold one slot per instance.
    mExportSplatData.CreateIfRequred(splats);
    mExportSplatDataReadback.CreateIfRequred(splats);
    ReadPackedStruct<CommonCpp>(packed, "CommonCpp");
    const uint64_t instances = GetAllInstancesCount(models);
    mExportConstants.CreateIfRequred(instances);
    mModelConstants.CreateIfRequred(instances);

    ComputeProgram& program = mExportDataProgram;
    encoder->SetRootSignature(program.GetRootSignature());
    program.DoSetRootDescriptorTable(*encoder, kParameterTexturesRegister, *mParameterTexturesRange, 0);
    program.DoSetRootDescriptorTable(*encoder, kSamplerRegister, *mSamplerRange, 0);
    UploadLights(lights);

    const std::vector<ModelOffsets> offsets = GetModelOffsets(assets);
    AddPadding<ExportConstantsWithoutPadding>* records = mExportConstants.DoMap();
    ModelConstants1* modelRecords = mModelConstants.DoMap();
    // Instances of all models share one flat numbering: model m's instance j uses slot
    // mFirstInstance + j in both mapped arrays.
    for (size_t m = 0; m < models.size(); ++m) {
        for (size_t j = 0; j < models[m].mInstances.size(); ++j) {
            const ModelInfo::Instance& instance = models[m].mInstances[j];
            const uint64_t k = offsets[m].mFirstInstance + j;
            FillExportConstants(records[k], models[m], instance, k, lights.size());
            modelRecords[k] =
                ReadPackedStruct<ModelConstants1>(packed, fmt::format("ModelConstants{}", instance.mModelNumber));
        }
    }
    // Both buffers are unmapped before the dispatches that read them are recorded.
    mModelConstants.Unmap();
    mExportConstants.Unmap();

    program.DoSetRootShaderResourceBufferView(*encoder, kLightsRegister, mLightsBuffer.GetBuffer(), 0);
    for (size_t m = 0; m < models.size(); ++m) {
        const GaussianSplatAsset::Asset& asset = *models[m].mAsset;
        // A model with no splats binds and dispatches nothing, and the offsets of later models
        // stay as GetModelOffsets computed them.
        if (asset.mSplatCount == 0) {
            continue;
        }
        BindModelData(*encoder, program, asset, offsets[m]);
        for (size_t j = 0; j < models[m].mInstances.size(); ++j) {
            const uint64_t k = offsets[m].mFirstInstance + j;
            // The instances of one model lie back to back in the output; e.g. with 1000 splats per
            // instance, instance j = 2 starts at mFirstSplat + 2000.
            const uint64_t firstSplat = offsets[m].mFirstSplat + j * asset.mSplatCount;
            // Each root view is rebound per instance at that instance's byte offset, so the kernel
            // reads slot k as its constants and writes its records from firstSplat onward.
            program.DoSetRootConstantBufferView(*encoder, kModelConstantsRegister, mModelConstants.GetBuffer(),
                                                ToInt(k * sizeof(ModelConstants1)));
            program.DoSetRootConstantBufferView(*encoder, kNoiseRegister, mNoiseConstantsBuffer.GetBuffer(),
                                                ToInt(k * sizeof(NoiseConstants1)));
            program.DoSetRootUnorderedAccessBufferView(*encoder, kExportRecordsRegister, mExportSplatData.GetBuffer(),
                                                       ToInt(firstSplat * sizeof(ExportSplatData)));
            program.DoSetRootConstantBufferView(*encoder, kExportConstantsRegister, mExportConstants.GetBuffer(),
                                                ToInt(k * sizeof(AddPadding<ExportConstantsWithoutPadding>)));
            encoder->SetPipelineState(program.GetPipelineState());
            // GroupsFor turns the splat count into thread groups of kThreadsPerGroup threads.
            encoder->Dispatch(GroupsFor(asset.mSplatCount), 1, 1, kThreadsPerGroup, 1, 1);
        }
    }
    encoder->EndEncoding();

    auto copy = list->CreateCopyCommandEncoder();
    // Recorded after the compute encoder has ended, so the barrier and the copy follow every
    // dispatch in the list.
    copy->BufferTransitionBarrier(mExportSplatData.GetBuffer(), kCopySourceState);
    copy->CopyBuffer(mExportSplatDataReadback.GetBuffer(), mExportSplatData.GetBuffer());
    copy->EndEncoding();
    context.mCommandQueue->ExecuteAndWait(*list);

    // The records are copied once, straight from the read-back buffer, with no zero fill first;
    // the room is taken before the mapping, so nothing throws while it is mapped.
    std::vector<ExportSplatData> result;
    result.reserve(splats);
    const ExportSplatData* readback = mExportSplatDataReadback.DoMap();
    result.assign(readback, readback + splats);
    mExportSplatDataReadback.Unmap();
    return result;
}
