// The splat renderer's resources: construction, asset uploads and parameter tables, through the
// effect's program registry on the stand-in device, with assets made from generated PLY files.

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "RendererTestSupport.h"
#include "SplatTestFiles.h"
#include "PlyWriter/SplatFile.h"

// Read access to the renderer's resources.
struct GaussianSplatRendererProbe {
    using Range = tq::render::DescriptorRangeGeneral;
    // Reads renderer members directly, so tests can check descriptors, textures and buffers
    // without rendering.
    static const Range& SamplerRange(const GaussianSplatRenderer& r) { return AsGeneral(r.mSamplerRange); }
    static const Range& ParameterTexturesRange(const GaussianSplatRenderer& r) {
        return AsGeneral(r.mParameterTexturesRange);
    }
    static const Range& ColorRange(const GaussianSplatRenderer& r) { return AsGeneral(r.mColorRange); }
    // Colour textures are indexed by ColorFormat value; the slot of a format no asset has used
    // holds null.
    static tq::render::Texture* ColorTexture(const GaussianSplatRenderer& r, int format) {
        return r.mColorTextures[static_cast<size_t>(format)].get();
    }
    static tq::render::Texture* RampsTexture(const GaussianSplatRenderer& r) { return r.mRampsTexture.get(); }
    static tq::render::Texture* GradientsTexture(const GaussianSplatRenderer& r) { return r.mGradientsTexture.get(); }
    // Returns the pair (ramp rows, gradient rows) as the last parameter upload sized them.
    static std::pair<int, int> RowCounts(const GaussianSplatRenderer& r) {
        return {r.mRampsRowCount, r.mGradientsRowCount};
    }
    // The buffers the asset upload fills or sizes.
    static std::vector<Buffer*> AssetBuffers(GaussianSplatRenderer& r) {
        // The ten buffers that CreateResourcesForAssets fills or sizes. One test compares their
        // allocations before and after a repeated upload.
        return {&r.mCalcDistancesConstants, &r.mSplatSortDistances, &r.mSplatSortKeys, &r.mSplatPos,
                &r.mSplatOther,             &r.mSplatSH,            &r.mUploadColorData, &r.mSplatChunks,
                &r.mSplatViewData,          &r.mIndexBuffer};
    }
    // Finds a buffer by its GPU name among the asset buffers and the noise, ramp and gradient
    // upload buffers. A name that matches none throws std::runtime_error.
    static Buffer& Named(GaussianSplatRenderer& r, const std::string& name) {
        std::vector<Buffer*> buffers = AssetBuffers(r);
        buffers.insert(buffers.end(), {&r.mNoiseConstantsBuffer, &r.mRampsUploadBuffer, &r.mGradientsUploadBuffer});
        for (Buffer* buffer : buffers) {
            if (buffer->GetName() == name) return *buffer;
        }
        throw std::runtime_error("no buffer " + name);
    }

private:
    // Throws std::bad_cast if the range is not the general kind.
    static const Range& AsGeneral(const tq::UniquePtr<tq::render::DescriptorRange>& range) {
        return dynamic_cast<const Range&>(*range);
    }
};

namespace {

using Probe = GaussianSplatRendererProbe;
namespace gsa = GaussianSplatAsset;

// Writes a random splat PLY with degree-3 harmonics to a file named by the preset, then builds an
// asset from it at that quality. A later call with the same preset overwrites the file, which is
// harmless because the asset is built before returning.
tq::UniquePtr<gsa::Asset> MakeAsset(uint32_t preset, uint64_t splats, uint64_t seed) {
    const auto path = splattest::TestFolder() / ("splats" + std::to_string(preset) + ".ply");
    plywriter::Layout layout;
    layout.mDegree = 3;
    plywriter::WriteSplatFile(path, plywriter::RandomSplats(seed).Take(splats), layout);
    GaussianSplatAssetCreator::Settings settings;
    settings.mQuality = preset;
    settings.ApplyQualityLevel();
    return GaussianSplatAssetCreator::CreateAsset(path, settings, true);
}

// The bytes of a mapped upload buffer.
std::vector<uint8_t> Contents(Buffer& buffer, size_t size) {
    // Maps the buffer, copies the first size bytes and unmaps. The size must not exceed the
    // buffer.
    const auto* bytes = static_cast<const uint8_t*>(buffer.DoMap());
    std::vector<uint8_t> contents(bytes, bytes + size);
    buffer.Unmap();
    return contents;
}

// Joins the byte arrays in order, matching how uploads lay assets end to end.
std::vector<uint8_t> Concatenation(const std::vector<const std::vector<uint8_t>*>& parts) {
    std::vector<uint8_t> all;
    for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
}

// Packed structures whose values encode (model number, row, texel).
class PackedStructs {
public:
    PackedStructs() : mPacked(tq::PluginStatePart{tq::PluginStatePart::Type::PackedParameters}) {}

    // Each value identifies where it sits, so a misplaced row or texel reads a different number.
    // For example, model 3, row 2, texel 5 gives 30000 + 2048 + 5 = 32053, which is exact as a
    // float.
    static float RampValue(int model, int row, int texel) { return float(model * 10000 + row * 1024 + texel); }
    static float GradientValue(int model, int texel, int channel) { return float(model * 10000 + texel * 4 + channel); }
    // Noise words are model × 1000 + word; for example, model 7, word 63 gives 7063.
    static uint32_t NoiseWord(int model, int word) { return uint32_t(model * 1000 + word); }

    // Adds Ramps<n> (7 rows × 1024 floats, 28,672 bytes), Gradients<n> (1024 texels × 4 channels,
    // 16,384 bytes) and NoiseConstants<n> (64 words, 256 bytes).
    void AddModel(int model) {
        std::vector<float> ramps(7 * 1024), gradients(4 * 1024);
        for (int row = 0; row < 7; ++row)
            for (int texel = 0; texel < 1024; ++texel) ramps[size_t(row * 1024 + texel)] = RampValue(model, row, texel);
        for (int texel = 0; texel < 1024; ++texel)
            for (int channel = 0; channel < 4; ++channel)
                gradients[size_t(texel * 4 + channel)] = GradientValue(model, texel, channel);
        std::vector<uint32_t> noise(64);
        for (int word = 0; word < 64; ++word) noise[size_t(word)] = NoiseWord(model, word);
        Add("Ramps" + std::to_string(model), ramps);
        Add("Gradients" + std::to_string(model), gradients);
        Add("NoiseConstants" + std::to_string(model), noise);
    }

    // Copies the values into owned bytes before registering the structure, so callers may pass
    // temporaries.
    template <typename T>
    void Add(std::string name, const std::vector<T>& values) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        // std::deque keeps earlier elements in place on emplace_back and push_back. The name and
        // byte span handed to AddStruct for an earlier structure therefore stay valid as more are
        // added.
        mData.emplace_back(bytes, bytes + values.size() * sizeof(T));
        mNames.push_back(std::move(name));
        mPacked.AddStruct(mNames.back(), {mData.back().data(), mData.back().size()});
    }

    const tq::PackedParameters& Get() const { return mPacked; }

private:
    std::deque<std::string> mNames;
    std::deque<std::vector<uint8_t>> mData;
    tq::PackedParameters mPacked;
};

// Builds one ModelInfo for the asset, with one instance per model number and identity align,
// transform and inverse matrices.
ModelInfo Model(const gsa::Asset& asset, std::initializer_list<int> modelNumbers) {
    ModelInfo model("model.ply", &asset);
    for (const int number : modelNumbers) model.AddInstance(number, glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f));
    return model;
}

// Each test gets its own render object. Device() reads mRender on every call, so a test may
// replace it before building a renderer.
class RendererTest : public gpu_test::DeviceTest {
protected:
    static tq::render::DescriptorHeapGeneral& Heap(tq::UniquePtr<tq::render::DescriptorHeap>& heap) {
        return dynamic_cast<tq::render::DescriptorHeapGeneral&>(*heap);
    }

    // Records the asset uploads in one list and waits for it, so buffer and texture contents can
    // be read right after.
    void Upload(GaussianSplatRenderer& renderer, const GaussianSplatRenderer::AssetList& assets) {
        auto list = splat_test::Queue(Device()).CreateCommandList("Upload");
        renderer.CreateResourcesForAssets(*list, assets);
        splat_test::Queue(Device()).ExecuteAndWait(*list);
    }

    // The textures are written through the command list. The noise constants call takes no list,
    // and the wait at the end covers both.
    void UploadParameters(GaussianSplatRenderer& renderer, const std::vector<ModelInfo>& models) {
        auto list = splat_test::Queue(Device()).CreateCommandList("Parameters");
        renderer.UpdateParametersTextures(*list, mPacked.Get(), models);
        renderer.UpdateNoiseConstants(mPacked.Get(), models);
        splat_test::Queue(Device()).ExecuteAndWait(*list);
    }

    tq::render::Device& Device() { return mRender->GetAnyDevice(); }

    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
    PackedStructs mPacked;
};

// Construction plus one upload takes one sampler and six resource descriptors; destroying the
// renderer returns all of them.
TEST_F(RendererTest, HoldsItsSamplerAndDescriptorsForItsLifetime) {
    auto& context = Device().GetCurrentThreadContext();
    const int freeSamplers = Heap(context.mSamplerHeap).GetFreeCount();
    const int freeResources = Heap(context.mCbvSrvUavHeap).GetFreeCount();
    const auto asset = MakeAsset(2, 10, 1);
    {
        GaussianSplatRenderer renderer(Device());
        Upload(renderer, {{asset.get(), 1}});
        EXPECT_EQ(Heap(context.mSamplerHeap).GetFreeCount(), freeSamplers - 1);
        // Two parameter textures, three colour formats and the Z-depth composite's source view.
        EXPECT_EQ(Heap(context.mCbvSrvUavHeap).GetFreeCount(), freeResources - 6);

        // Slot 0 of the sampler range holds a linear, clamping sampler without anisotropy.
        const tq::render::Sampler& sampler = Probe::SamplerRange(renderer).GetSamplerView(0);
        EXPECT_EQ(sampler.GetName(), "LinearSampler");
        const tq::render::SamplerDescription& settings = sampler.GetDescription();
        EXPECT_EQ(settings.mMinFilter, tq::render::SamplerFilter::Linear);
        EXPECT_EQ(settings.mMagFilter, tq::render::SamplerFilter::Linear);
        EXPECT_EQ(settings.mMipFilter, tq::render::SamplerFilter::Linear);
        EXPECT_EQ(settings.mMaxAnisotropy, 1);
        EXPECT_EQ(settings.mAddressU, tq::render::TextureAddressMode::Clamp);
        EXPECT_EQ(settings.mAddressV, tq::render::TextureAddressMode::Clamp);
        EXPECT_EQ(settings.mAddressW, tq::render::TextureAddressMode::Clamp);
    }
    // Counts back at their starting values show that every descriptor was released.
    EXPECT_EQ(Heap(context.mSamplerHeap).GetFreeCount(), freeSamplers);
    EXPECT_EQ(Heap(context.mCbvSrvUavHeap).GetFreeCount(), freeResources);
}

// Asset list entries are (asset, instance count). A appears twice, once with no instances.
TEST_F(RendererTest, UploadsConcatenateAssetsAndStackColourRowsPerFormat) {
    const auto a = MakeAsset(2, 300, 1);
    const auto b = MakeAsset(0, 40, 2);
    ASSERT_EQ(a->mColorFormat, gsa::ColorFormat::RGBA_UNorm8);
    ASSERT_EQ(b->mColorFormat, gsa::ColorFormat::RGBA_F32);
    const GaussianSplatRenderer::AssetList assets{{a.get(), 1}, {b.get(), 2}, {a.get(), 0}};
    GaussianSplatRenderer renderer(Device());
    Upload(renderer, assets);

    // Each array is uploaded as the concatenation of the list's assets in order, including the
    // entry with zero instances.
    const struct {
        const char* name;
        std::vector<uint8_t> gsa::Asset::*array;
    } arrays[] = {{"SplatPos", &gsa::Asset::mPosData},
                  {"SplatOther", &gsa::Asset::mOtherData},
                  {"SplatSH", &gsa::Asset::mSHData},
                  {"UploadColorData", &gsa::Asset::mColorData}};
    for (const auto& array : arrays) {
        SCOPED_TRACE(array.name);
        const auto expected = Concatenation({&(*a.*array.array), &(*b.*array.array), &(*a.*array.array)});
        EXPECT_EQ(Contents(Probe::Named(renderer, array.name), expected.size()), expected);
    }
    // A contributes 128 bytes of chunks and B 64, so the list of A, B, A holds 128 + 64 + 128 =
    // 320 bytes, which is 5 × 64.
    const std::vector<uint8_t> chunks = Contents(Probe::Named(renderer, "SplatChunks"), 5 * 64);
    EXPECT_EQ(std::memcmp(chunks.data(), a->mChunks.data(), 128), 0);
    EXPECT_EQ(std::memcmp(chunks.data() + 128, b->mChunks.data(), 64), 0);
    EXPECT_EQ(std::memcmp(chunks.data() + 192, a->mChunks.data(), 128), 0);

    // Format 2: A's 16 rows twice; format 0: B's 16 rows.
    tq::render::Texture* color2 = Probe::ColorTexture(renderer, 2);
    tq::render::Texture* color0 = Probe::ColorTexture(renderer, 0);
    ASSERT_TRUE(color2 && color0);
    // No asset uses format 1, so its slot stays empty.
    EXPECT_EQ(Probe::ColorTexture(renderer, 1), nullptr);
    EXPECT_EQ(color2->GetName(), "ColorData2");
    EXPECT_EQ(color2->GetDescription().mFormat, tq::render::Format::R8G8B8A8_UNORM);
    // The height is the sum of the rows of the assets in this format, counting A's repeated entry:
    // 16 + 16 = 32.
    EXPECT_EQ(color2->GetDescription().mHeight, 32);
    EXPECT_EQ(splat_test::DownloadTexture(Device(), *color2), Concatenation({&a->mColorData, &a->mColorData}));
    EXPECT_EQ(color0->GetDescription().mFormat, tq::render::Format::R32G32B32A32_FLOAT);
    EXPECT_EQ(color0->GetDescription().mHeight, 16);
    EXPECT_EQ(splat_test::DownloadTexture(Device(), *color0), b->mColorData);
    // The colour range binds each texture at the slot equal to its format.
    EXPECT_EQ(&Probe::ColorRange(renderer).GetTextureView(2), color2);
    EXPECT_EQ(&Probe::ColorRange(renderer).GetTextureView(0), color0);

    // Per-splat buffers count splats × instances over the list: 300 × 1 + 40 × 2 + 300 × 0 = 380.
    for (const char* name : {"SplatSortDistances", "SplatSortKeys", "SplatViewData"}) {
        EXPECT_EQ(Probe::Named(renderer, name).GetCount(), 380) << name;
    }
    // Each splat takes 40 bytes of view data.
    EXPECT_EQ(Probe::Named(renderer, "SplatViewData").GetBuffer().GetSize(), 380 * 40);
    // The count is 3 here, matching both the three list entries and the 1 + 2 + 0 instances.
    EXPECT_EQ(Probe::Named(renderer, "CalcDistancesConstants").GetCount(), 3);
    // The index buffer is 16-bit, and the first quad's two triangles are 0,1,2 and 1,3,2.
    const std::vector<uint8_t> indices = Contents(Probe::Named(renderer, "IndexBuffer"), 12);
    const uint16_t firstQuad[6] = {0, 1, 2, 1, 3, 2};
    EXPECT_EQ(std::memcmp(indices.data(), firstQuad, 12), 0);

    // The same list again replaces nothing.
    std::vector<const tq::render::Buffer*> buffers;
    // Stores pointers to the current allocations, to compare after uploading the same list again.
    for (Buffer* buffer : Probe::AssetBuffers(renderer)) buffers.push_back(&buffer->GetBuffer());
    Upload(renderer, assets);
    size_t index = 0;
    for (Buffer* buffer : Probe::AssetBuffers(renderer)) {
        EXPECT_EQ(&buffer->GetBuffer(), buffers[index++]) << buffer->GetName();
    }
    EXPECT_EQ(Probe::ColorTexture(renderer, 2), color2);
    EXPECT_EQ(Probe::ColorTexture(renderer, 0), color0);
}

// GetModelOffsets is static and needs no device. Each entry's offsets are sums over the entries
// before it.
TEST_F(RendererTest, ModelOffsetsFollowTheListPerBufferFormatAndInstance) {
    const auto a = MakeAsset(2, 300, 1);
    const auto b = MakeAsset(0, 40, 2);
    const auto offsets = GaussianSplatRenderer::GetModelOffsets({{a.get(), 1}, {b.get(), 2}, {a.get(), 0}});
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_EQ(offsets[0].mPosOffset, 0u);
    EXPECT_EQ(offsets[1].mPosOffset, a->mPosData.size());
    EXPECT_EQ(offsets[2].mPosOffset, a->mPosData.size() + b->mPosData.size());
    EXPECT_EQ(offsets[2].mOtherOffset, a->mOtherData.size() + b->mOtherData.size());
    EXPECT_EQ(offsets[2].mSHOffset, a->mSHData.size() + b->mSHData.size());
    // Chunk offsets are in bytes: A's 128 plus B's 64 give 192.
    EXPECT_EQ(offsets[2].mChunkOffset, 3u * 64);
    EXPECT_EQ(offsets[2].mColorOffset, a->mColorData.size() + b->mColorData.size());
    // Rows count only the assets of the same colour format; instances and splats count all.
    EXPECT_EQ(offsets[1].mColorRow, 0u);
    EXPECT_EQ(offsets[2].mColorRow, 16u);
    // The first instance sums the instance counts before: 1, then 1 + 2 = 3. The first splat sums
    // splats × instances: 300, then 300 + 80 = 380.
    EXPECT_EQ(offsets[1].mFirstInstance, 1u);
    EXPECT_EQ(offsets[2].mFirstInstance, 3u);
    EXPECT_EQ(offsets[1].mFirstSplat, 300u);
    EXPECT_EQ(offsets[2].mFirstSplat, 380u);
}

// A colour texture is sized to the total rows its format needs in the current list.
TEST_F(RendererTest, AColourTextureFollowsItsFormatsSummedHeightOnly) {
    const auto a = MakeAsset(2, 300, 1);
    const auto big = MakeAsset(2, 2048 * 17, 3);  // 32 rows
    const auto b = MakeAsset(0, 40, 2);
    GaussianSplatRenderer renderer(Device());
    Upload(renderer, {{a.get(), 1}, {b.get(), 1}});
    tq::render::Texture* color0 = Probe::ColorTexture(renderer, 0);
    // B's format 0 still needs 16 rows, so its texture is kept while format 2 grows to BIG's 32.
    Upload(renderer, {{big.get(), 1}, {b.get(), 1}});
    tq::render::Texture* color2 = Probe::ColorTexture(renderer, 2);
    EXPECT_EQ(color2->GetDescription().mHeight, 32);
    EXPECT_EQ(&Probe::ColorRange(renderer).GetTextureView(2), color2);
    EXPECT_EQ(Probe::ColorTexture(renderer, 0), color0);
    // A format no longer present keeps its texture.
    Upload(renderer, {{a.get(), 1}});
    EXPECT_EQ(Probe::ColorTexture(renderer, 0), color0);
}

// Ramps take 7 rows and gradients 1 row per instance. Both are filled from the structures of each
// instance's model number, in instance order across the models.
TEST_F(RendererTest, ParameterTablesHoldEachInstancesStructuresAndOnlyGrow) {
    const auto asset = MakeAsset(2, 10, 1);
    for (const int model : {3, 7}) mPacked.AddModel(model);
    GaussianSplatRenderer renderer(Device());
    const std::vector<ModelInfo> models{Model(*asset, {3, 7}), Model(*asset, {3})};
    // Three instances of a 10-splat asset give 3 instances and 30 splats.
    EXPECT_EQ(renderer.GetAllInstancesCount(models), 3u);
    EXPECT_EQ(renderer.GetAllSplatsCount(models), 30u);
    UploadParameters(renderer, models);

    tq::render::Texture* ramps = Probe::RampsTexture(renderer);
    tq::render::Texture* gradients = Probe::GradientsTexture(renderer);
    // Three instances give 3 × 7 = 21 ramp rows and 3 gradient rows.
    EXPECT_EQ(Probe::RowCounts(renderer), std::pair(21, 3));
    EXPECT_EQ(ramps->GetDescription().mFormat, tq::render::Format::R32_FLOAT);
    EXPECT_EQ(gradients->GetDescription().mFormat, tq::render::Format::R32G32B32A32_FLOAT);
    EXPECT_EQ(ramps->GetState(), 3);
    // Reads both textures and the noise buffer, then checks sample texels of each instance's
    // block: ramps at row k × 7 + r, gradients at row k, noise at byte k × 256.
    const auto checkTables = [&](const std::vector<int>& numbers) {
        const std::vector<uint8_t> rampBytes = splat_test::DownloadTexture(Device(), *Probe::RampsTexture(renderer));
        const std::vector<uint8_t> gradientBytes =
            splat_test::DownloadTexture(Device(), *Probe::GradientsTexture(renderer));
        const auto* rampValues = reinterpret_cast<const float*>(rampBytes.data());
        const auto* gradientValues = reinterpret_cast<const float*>(gradientBytes.data());
        const std::vector<uint8_t> noise =
            Contents(Probe::Named(renderer, "NoiseConstantsBuffer"), numbers.size() * 256);
        for (size_t k = 0; k < numbers.size(); ++k) {
            const int m = numbers[k];
            for (int row = 0; row < 7; ++row)
                for (int texel : {0, 511, 1023})
                    ASSERT_EQ(rampValues[(k * 7 + size_t(row)) * 1024 + size_t(texel)],
                              PackedStructs::RampValue(m, row, texel));
            for (int texel : {0, 1023})
                for (int channel = 0; channel < 4; ++channel)
                    ASSERT_EQ(gradientValues[(k * 1024 + size_t(texel)) * 4 + size_t(channel)],
                              PackedStructs::GradientValue(m, texel, channel));
            for (int word : {0, 63}) {
                uint32_t value;
                std::memcpy(&value, noise.data() + k * 256 + size_t(word) * 4, 4);
                ASSERT_EQ(value, PackedStructs::NoiseWord(m, word));
            }
        }
    };
    checkTables({3, 7, 3});

    // A single instance needs fewer rows, so the textures and row counts stay as they were and
    // only the first block is checked.
    UploadParameters(renderer, {Model(*asset, {7})});
    EXPECT_EQ(Probe::RampsTexture(renderer), ramps);
    EXPECT_EQ(Probe::GradientsTexture(renderer), gradients);
    EXPECT_EQ(Probe::RowCounts(renderer), std::pair(21, 3));
    checkTables({7});

    // Instances run 3, 3, 7, 3. They need 28 ramp rows and 4 gradient rows, so both textures grow
    // and the range is rebound to the new ones.
    UploadParameters(renderer, {Model(*asset, {3, 3}), Model(*asset, {7, 3})});
    EXPECT_EQ(Probe::RowCounts(renderer), std::pair(28, 4));
    EXPECT_EQ(Probe::RampsTexture(renderer)->GetDescription().mHeight, 28);
    EXPECT_EQ(Probe::GradientsTexture(renderer)->GetDescription().mHeight, 4);
    EXPECT_EQ(&Probe::ParameterTexturesRange(renderer).GetTextureView(0), Probe::RampsTexture(renderer));
    EXPECT_EQ(&Probe::ParameterTexturesRange(renderer).GetTextureView(1), Probe::GradientsTexture(renderer));
    checkTables({3, 3, 7, 3});
}

// A missing structure fails with its name, and a short one reports both sizes. The failed
// parameter uploads leave no ramp texture behind.
TEST_F(RendererTest, MissingOrShortStructuresAndUnknownColourFormatsFailClearly) {
    const auto asset = MakeAsset(2, 10, 1);
    mPacked.Add("Ramps3", std::vector<float>(7 * 1024));
    mPacked.Add("Gradients3", std::vector<float>(1000));
    GaussianSplatRenderer renderer(Device());
    auto list = splat_test::Queue(Device()).CreateCommandList("Parameters");
    EXPECT_TQ_FAILURE(renderer.UpdateParametersTextures(*list, mPacked.Get(), {Model(*asset, {3, 7})}),
                      "Packed parameters structure \"Ramps7\" not found");
    // Gradients3 is 1000 floats, or 4000 bytes, against the expected 1024 × 4 × 4 = 16,384.
    EXPECT_TQ_FAILURE(renderer.UpdateParametersTextures(*list, mPacked.Get(), {Model(*asset, {3})}),
                      "Unexpected packed structure size of 4000 instead of 16384");
    EXPECT_TQ_FAILURE(renderer.UpdateNoiseConstants(mPacked.Get(), {Model(*asset, {3})}),
                      "Packed parameters structure \"NoiseConstants3\" not found");
    EXPECT_EQ(Probe::RampsTexture(renderer), nullptr);

    // A copy marked BC7, value 3 in the message, is refused. SplatPos has no allocation
    // afterwards.
    gsa::Asset compressed = *asset;
    compressed.mColorFormat = gsa::ColorFormat::BC7;
    EXPECT_TQ_FAILURE(renderer.CreateResourcesForAssets(*list, {{asset.get(), 1}, {&compressed, 1}}),
                      "Unknown ColorFormat of 3");
    EXPECT_THROW(Probe::Named(renderer, "SplatPos").GetBuffer(), tq::Exception);  // nothing uploaded
}

// Each empty case is followed by a filled upload on the same renderer. Across iterations this
// exercises both filled-to-empty and empty-to-filled transitions.
TEST_F(RendererTest, EmptyListsAssetsAndModelsUploadAndRenderOn) {
    const auto asset = MakeAsset(2, 300, 1);
    const auto empty = MakeAsset(2, 0, 1);
    mPacked.AddModel(1);
    GaussianSplatRenderer renderer(Device());
    const ModelInfo unplaced = Model(*asset, {});
    const struct {
        const char* name;
        GaussianSplatRenderer::AssetList assets;
        std::vector<ModelInfo> models;
    } cases[] = {{"empty list", {}, {}},
                 {"zero-splat asset", {{empty.get(), 1}}, {Model(*empty, {1})}},
                 {"model without instances", {{asset.get(), 0}}, {unplaced}}};
    for (const auto& emptyCase : cases) {
        SCOPED_TRACE(emptyCase.name);
        Upload(renderer, emptyCase.assets);
        UploadParameters(renderer, emptyCase.models);
        // An empty list, a zero-splat asset and a model without instances all leave zero sort
        // keys.
        EXPECT_EQ(Probe::Named(renderer, "SplatSortKeys").GetCount(), 0);
        Upload(renderer, {{asset.get(), 2}});
        UploadParameters(renderer, {Model(*asset, {1, 1})});
        // 300 splats × 2 instances = 600.
        EXPECT_EQ(Probe::Named(renderer, "SplatSortKeys").GetCount(), 600);
    }
}

// 2^32 splats × 40 bytes of view data give 171,798,691,840 bytes, and the error names
// SplatViewData.
TEST_F(RendererTest, ASplatCountBeyondTheLargestBufferNamesTheBuffer) {
    gsa::Asset huge;
    huge.mSplatCount = uint64_t{1} << 32;
    huge.mColorTextureSize = {2048, 16};
    huge.mColorFormat = gsa::ColorFormat::RGBA_UNorm8;
    huge.mColorData.resize(2048 * 16 * 4);
    GaussianSplatRenderer renderer(Device());
    auto list = splat_test::Queue(Device()).CreateCommandList("Upload");
    EXPECT_TQ_FAILURE(renderer.CreateResourcesForAssets(*list, {{&huge, 1}}),
                      "The GPU buffer \"SplatViewData\" would need 171798691840 bytes, more than the maximum of "
                      "2147483647");
}

// The device is rebuilt with a 2048-texel limit before the renderer takes it, since Device() reads
// mRender.
TEST_F(RendererTest, AColourTextureTallerThanTheDeviceAllowsFailsAndASmallerOneFollows) {
    auto config = mtl::DefaultDeviceConfig();
    config.testMaxTextureDimension = 2048;
    mRender = MakeRender({config});
    gsa::Asset tall;
    tall.mColorTextureSize = {2048, 1024};
    tall.mColorFormat = gsa::ColorFormat::RGBA_UNorm8;
    tall.mColorData.resize(2048 * 1024 * 4);
    GaussianSplatRenderer renderer(Device());
    {
        auto list = splat_test::Queue(Device()).CreateCommandList("Refused");
        // Three 1024-row assets in format 2 need 3072 rows and are refused. Two need exactly 2048,
        // which the limit allows.
        EXPECT_TQ_FAILURE(renderer.CreateResourcesForAssets(*list, {{&tall, 1}, {&tall, 1}, {&tall, 1}}),
                          "The color texture \"ColorData2\" would need 3072 rows, more than the device's maximum of "
                          "2048");
    }
    Upload(renderer, {{&tall, 1}, {&tall, 1}});
    EXPECT_EQ(Probe::ColorTexture(renderer, 2)->GetDescription().mHeight, 2048);
}

// AddInstance leaves the export fields at their defaults: zero unscale and rotation, scale 1 and
// no Wigner data. AddExportInstance stores all of them.
TEST(ModelInfo, DrawAndExportInstances) {
    gsa::Asset asset;
    ModelInfo model("scan.ply", &asset);
    EXPECT_EQ(model.mPath, std::filesystem::path("scan.ply"));
    EXPECT_EQ(model.mAsset, &asset);
    EXPECT_TRUE(model.mInstances.empty());

    const glm::mat4 align = glm::mat4(2.0f), transform = glm::mat4(3.0f), inverse = glm::mat4(4.0f);
    model.AddInstance(3, align, transform, inverse);
    const ModelInfo::Instance& draw = model.mInstances[0];
    EXPECT_EQ(draw.mModelNumber, 3);
    EXPECT_EQ(draw.mAlign, align);
    EXPECT_EQ(draw.mTransform, transform);
    EXPECT_EQ(draw.mWorldToObject, inverse);
    EXPECT_EQ(draw.mUnscale, glm::mat4(0.0f));
    EXPECT_EQ(draw.mRotation, glm::vec4(0.0f));
    EXPECT_EQ(draw.mSplatScale, 1.0f);
    EXPECT_TRUE(draw.mWignerD1.empty() && draw.mWignerD2.empty() && draw.mWignerD3.empty());

    // The Wigner arrays hold 9, 25 and 49 floats, the sizes of 3×3, 5×5 and 7×7 matrices.
    model.AddExportInstance(5, align, transform, inverse, glm::mat4(5.0f), {0.0f, 0.0f, 0.0f, 1.0f}, 0.5f,
                            std::vector<float>(9, 1.0f), std::vector<float>(25, 2.0f), std::vector<float>(49, 3.0f));
    const ModelInfo::Instance copy = model.mInstances[1];
    EXPECT_EQ(copy.mModelNumber, 5);
    EXPECT_EQ(copy.mUnscale, glm::mat4(5.0f));
    EXPECT_EQ(copy.mRotation, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(copy.mSplatScale, 0.5f);
    EXPECT_EQ(copy.mWignerD1, std::vector<float>(9, 1.0f));
    EXPECT_EQ(copy.mWignerD2, std::vector<float>(25, 2.0f));
    EXPECT_EQ(copy.mWignerD3, std::vector<float>(49, 3.0f));
}

// A missing file fails to open; a directory opens but fails to read.
TEST(ReadVector2, ReadsAWholeFileAndNamesOneItCannotRead) {
    const auto folder = splattest::TestFolder();
    // The bytes include 0, 10, 13 and 255, so the read must return binary data unchanged.
    const std::vector<uint8_t> bytes{0, 1, 2, 255, 10, 13, 0};
    std::ofstream(folder / "data.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_EQ(ReadVector2(folder / "data.bin"), bytes);
    // The message quotes each path exactly as it was passed.
    for (const auto& unreadable : {(folder / "missing.bin").string(), folder.string()}) {
        EXPECT_TQ_FAILURE(ReadVector2(unreadable), "Failed to read the file \"" + unreadable + "\"");
    }
}

}  // namespace
