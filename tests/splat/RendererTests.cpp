// The splat renderer's resources: construction, asset uploads and parameter tables, through the
// effect's program registry on the stand-in device.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "RendererTestSupport.h"

// Read access to the renderer's resources.
struct GaussianSplatRendererProbe {
    static const tq::render::DescriptorRangeGeneral& SamplerRange(const GaussianSplatRenderer& renderer) {
        return dynamic_cast<const tq::render::DescriptorRangeGeneral&>(*renderer.mSamplerRange);
    }
};

namespace {

using Probe = GaussianSplatRendererProbe;

class RendererTest : public gpu_test::DeviceTest {
protected:
    tq::render::DescriptorHeapGeneral& Heap(tq::UniquePtr<tq::render::DescriptorHeap>& heap) {
        return dynamic_cast<tq::render::DescriptorHeapGeneral&>(*heap);
    }

    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& mDevice = mRender->GetAnyDevice();
};

TEST_F(RendererTest, HoldsItsSamplerAndDescriptorsForItsLifetime) {
    auto& context = mDevice.GetCurrentThreadContext();
    const int freeSamplers = Heap(context.mSamplerHeap).GetFreeCount();
    const int freeResources = Heap(context.mCbvSrvUavHeap).GetFreeCount();
    {
        GaussianSplatRenderer renderer(mDevice);
        EXPECT_EQ(Heap(context.mSamplerHeap).GetFreeCount(), freeSamplers - 1);
        // The parameter textures' two and the Z-depth composite's source view.
        EXPECT_EQ(Heap(context.mCbvSrvUavHeap).GetFreeCount(), freeResources - 3);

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
    EXPECT_EQ(Heap(context.mSamplerHeap).GetFreeCount(), freeSamplers);
    EXPECT_EQ(Heap(context.mCbvSrvUavHeap).GetFreeCount(), freeResources);
}

}  // namespace
