// The effect's plug-in object: its render-target formats, scene scale, draw-state JSON and the
// items nothing in the program calls (custom types by name, render settings, the cube drawing).

#include <cmath>
#include <filesystem>
#include <thread>
#include <typeinfo>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EffectTestSupport.h"
#include "FrameTestSupport.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "PlyWriter/SplatFile.h"
#include "Plugin.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/Render.h"
#include "Render.h"
#include "mtl/Testing.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/PluginHooks.h"
#include "PluginBase/Render/RenderTypes.h"

namespace {

using effecttest::AttachedEffect;
using ofxhost::HostKind;

// Casts the framework's plug-in base to the effect's Plugin; every test here relies on the
// registered plug-in being that class.
Plugin& ThePlugin() { return static_cast<Plugin&>(tq::GetPluginBase()); }

TEST(EffectPlugin, RenderTargetFormatFollowsTheChannelFormatOnly) {
    using tq::ChannelFormat;
    using tq::render::Format;
    struct Case {
        ChannelFormat host;
        Format target;
    };
    const Case cases[] = {
        {ChannelFormat::U8, Format::R16G16B16A16_FLOAT},   {ChannelFormat::U16, Format::R16G16B16A16_UNORM},
        {ChannelFormat::I16, Format::R32G32B32A32_FLOAT},  {ChannelFormat::F16, Format::R16G16B16A16_FLOAT},
        {ChannelFormat::F32, Format::R32G32B32A32_FLOAT},  {static_cast<ChannelFormat>(9), Format::R32G32B32A32_FLOAT},
    };
    for (const Case& c : cases) {
        // Each format is tried with three channel layouts, because the layout must never change
        // the result.
        for (const auto channels : {tq::PixelChannels::RGBA, tq::PixelChannels::Alpha, tq::PixelChannels::ARGB}) {
            EXPECT_EQ(ThePlugin().GetRenderTargetFormat(channels, c.host), c.target)
                << "channel format " << static_cast<int>(c.host);
        }
    }
}

TEST(EffectPlugin, GlobalScaleAndBoundingBoxScalingPerHost) {
    struct Case {
        HostKind kind;
        double projectWidth;
        double scale;
        bool scaleBBox;
    };
    // Generic and Nuke use fixed scales and scale the bounding box. DaVinci Resolve's scale is the
    // project width with the fraction dropped, so 1280.7 gives 1280, and its bounding box is not
    // scaled.
    const Case cases[] = {
        {HostKind::Generic, 1920, 1000.0, true},
        {HostKind::Nuke, 1920, 10.0, true},
        {HostKind::DaVinciResolve, 1920, 1920.0, false},
        {HostKind::DaVinciResolve, 1280.7, 1280.0, false},
    };
    for (const Case& c : cases) {
        ofxhost::HostProfile profile = ofxhost::HostProfile::For(c.kind);
        profile.mProjectWidth = c.projectWidth;
        // The effect is attached anew for each case so the plug-in reads this host's profile, and
        // it is queried while still attached.
        AttachedEffect effect(c.kind, profile);
        EXPECT_EQ(ThePlugin().GetGlobalScale(), c.scale);
        EXPECT_EQ(ThePlugin().ScaleBBox(), c.scaleBBox);
    }
}

TEST(EffectPlugin, CustomTypesByName) {
    const auto gradient = tq::CreateCustomByType("Gradient");
    ASSERT_NE(dynamic_cast<tq::Gradient*>(gradient.get()), nullptr);
    EXPECT_EQ(gradient->GetType(), "Gradient");
    EXPECT_EQ(tq::CreateCustomByType("Ramp")->GetType(), "Ramp");
    try {
        // Type names match case-sensitively, so the lowercase name is unknown and must throw a
        // tq::Exception whose message names the requested type.
        tq::CreateCustomByType("gradient");
        ADD_FAILURE() << "no failure";
    } catch (const tq::Exception& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("Failed to create a cutom parameter value of type gradient"));
    }
}

TEST(EffectPlugin, RenderSettingsNameTheShaderFilesAndTheHeapSizes) {
    const tq::PluginBaseCommon::RenderSettings settings = ThePlugin().GetRenderSettings();
    EXPECT_EQ(settings.mShadersDescriptionFile, "Shaders.yaml");
    const std::filesystem::path shaders(settings.mShadersDirectory);
    // Both shader directories must be absolute and must exist, so loading shaders does not depend
    // on the working directory.
    EXPECT_TRUE(shaders.is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(shaders));
    EXPECT_EQ(shaders.filename(), "Shaders");
    ASSERT_EQ(settings.mShadersIncludeDirectories.size(), 1u);
    const std::filesystem::path framework(settings.mShadersIncludeDirectories[0]);
    EXPECT_TRUE(framework.is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(framework));
    EXPECT_EQ(framework.parent_path().filename(), "plugin-base");
    EXPECT_EQ(settings.mCbvSrvUavHeapSize, 1024);
    EXPECT_EQ(settings.mRenderTargetHeapSize, 32);
    EXPECT_EQ(settings.mSamplerHeapSize, 128);
}

TEST(EffectPlugin, DrawStateHoldsEachModelPathAsUnsignedBytes) {
    AttachedEffect effect;
    // The path carries non-ASCII bytes, so the JSON has to hold bytes above 127.
    effect.Instance()->GetParam("3").SetValue({{}, {}, "/scans/\xC3\xA9.ply"});  // model 1
    effect.Instance()->GetParam("1470").SetValue({{}, {}, "b"});               // model 10
    const auto current = ThePlugin().MakeParameterCurrentValueGetter();
    const auto temporal = ThePlugin().MakeParameterTemporalValueGetter();
    const nlohmann::json state = ThePlugin().MakeDrawStateJson(*current, *temporal);
    ASSERT_EQ(state.size(), 10u);
    // The array has one element per byte of the path, in order, each read as unsigned, so the
    // escaped bytes appear as values above 127 rather than as negatives.
    EXPECT_EQ(state["Model1"], nlohmann::json({47, 115, 99, 97, 110, 115, 47, 195, 169, 46, 112, 108, 121}));
    EXPECT_EQ(state["Model10"], nlohmann::json({98}));
    for (int model = 2; model <= 9; ++model) {
        // Every one of the ten slots is a key, and a slot with no path gives an empty array rather
        // than a missing key.
        EXPECT_EQ(state["Model" + std::to_string(model)], nlohmann::json::array()) << model;
    }
}

TEST(EffectRenderer, OnePerThreadKeptInTheThreadsContext) {
    AttachedEffect effect;
    tq::render::Device& device = ThePlugin().GetRender()->GetAnyDevice();
    GaussianSplatRenderer& first = GetCachedGaussianSplatRenderer(device);
    // A second call on the same thread returns the same renderer, which is kept in that thread
    // context's device cache.
    EXPECT_EQ(&GetCachedGaussianSplatRenderer(device), &first);
    EXPECT_NE(dynamic_cast<Cache*>(device.GetCurrentThreadContext().mDeviceCache.get()), nullptr);
    GaussianSplatRenderer* other = nullptr;
    // A new thread has its own context, so it builds a separate renderer.
    std::thread([&] { other = &GetCachedGaussianSplatRenderer(device); }).join();
    EXPECT_NE(other, &first);

    std::thread([&] {
        // If the cache is replaced with a plain DeviceCache that is not the effect's Cache, the
        // lookup must throw std::bad_cast instead of building a renderer.
        device.GetCurrentThreadContext().mDeviceCache = tq::MakeUnique<tq::render::DeviceCache>();
        EXPECT_THROW(GetCachedGaussianSplatRenderer(device), std::bad_cast);
    }).join();
}

// The test drawing: a cube looked at face-on, so the near face fills the middle half of the
// target with its corners' colours interpolated; drawn again smaller with the objects of the
// first call.
TEST(EffectRenderer, CubeColoursTheTargetsCentreNotItsCornersAndIsMadeOnce) {
    AttachedEffect effect;
    tq::render::Device& device = ThePlugin().GetRender()->GetAnyDevice();
    tq::render::CommandQueue& queue = *device.GetCurrentThreadContext().mCommandQueue;
    constexpr int kSize = 16;
    auto target = splat_test::MakeTarget(device, kSize, kSize);
    // x and y are scaled by the argument while depth is halved and shifted. Each call records a
    // new command list, waits for it to finish and reads the target back.
    const auto draw = [&](float scale) {
        const glm::mat4 matrix = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 0.5f}) *
                                 glm::scale(glm::mat4(1.0f), {scale, scale, 0.5f});
        auto list = RenderCube(device, matrix, *target);
        queue.ExecuteAndWait(*list);
        return splat_test::ReadPixels(device, *target);
    };
    // Pixels are stored row by row, so (x, y) is at y * kSize + x.
    const auto at = [&](const std::vector<glm::vec4>& pixels, int x, int y) { return pixels[size_t(y) * kSize + x]; };
    const glm::vec4 clear(0.0f);

    const std::vector<glm::vec4> whole = draw(1.0f);
    // Pixel (8, 8) is at clip (1/16, -1/16): on the near face (z = -0.5), not the far one.
    EXPECT_EQ(at(whole, 8, 8), glm::vec4(0.5625f, 0.4375f, 0.0f, 1.0f));
    // Pixel (11, 4) is at clip (7/16, 7/16), still inside the face at scale 1. As with (8, 8),
    // each expected channel is 0.5 plus the face coordinate: 0.5 + 7/16 = 0.9375.
    EXPECT_EQ(at(whole, 11, 4), glm::vec4(0.9375f, 0.9375f, 0.0f, 1.0f));
    for (const auto [x, y] : {std::pair{0, 0}, std::pair{15, 0}, std::pair{0, 15}, std::pair{15, 15}}) {
        EXPECT_EQ(at(whole, x, y), clear) << x << ", " << y;
    }

    // Counts live mtl objects of five kinds; drawing again must leave every count unchanged, which
    // shows that the cube's objects are made once and reused.
    const auto objects = [] {
        std::vector<size_t> counts;
        for (const auto kind : {mtl::ObjectKind::Library, mtl::ObjectKind::Function, mtl::ObjectKind::Buffer,
                                mtl::ObjectKind::RenderPipelineState, mtl::ObjectKind::Texture}) {
            counts.push_back(mtl::test::LiveObjectCount(kind));
        }
        return counts;
    };
    const std::vector<size_t> before = objects();
    const std::vector<glm::vec4> half = draw(0.5f);
    // At scale 0.5, clip 1/16 is face coordinate 1/8, so the colour is 0.5 ± 1/8. Pixel (11, 4),
    // at clip 7/16, now lies outside the face and stays clear.
    EXPECT_EQ(at(half, 8, 8), glm::vec4(0.625f, 0.375f, 0.0f, 1.0f));
    EXPECT_EQ(at(half, 11, 4), clear);
    // The counts can only be compared when the live-object registry is enabled.
    if (mtl::test::LiveObjectRegistryEnabled()) {
        EXPECT_EQ(objects(), before);
    }
}

// The framework draws a large output tile by tile; the effect's tiles must agree with its
// whole frame.
TEST(EffectTiles, TiledFrameEqualsTheWholeFrame) {
    const auto folder = effecttest::TestFolder();
    const auto path = folder / "two.ply";
    plywriter::Splat a, b;
    a.mPosition = {-0.1f, -1.0f, 10};
    // The log of 0.6, so each splat's scale is 0.6 on every axis.
    a.mScale = glm::vec3(std::log(0.6f));
    a.mOpacity = 6.0f;
    a.mDC = glm::vec3(0.5f);
    b = a;
    b.mPosition = {0.1f, 0.5f, 10};
    const std::vector<plywriter::Splat> splats{a, b};
    plywriter::WriteSplatFile(path, splats, plywriter::Layout{0, false, false});
    // Taller than the device's largest texture: drawn in two tiles, one above the other.
    constexpr int kWidth = 64;
    constexpr int kHeight = 4096;
    for (const HostKind kind : {HostKind::Generic, HostKind::Nuke, HostKind::DaVinciResolve}) {
        std::vector<std::vector<float>> images;
        // The first image uses the default device limits and the second a 2048 limit, which splits
        // the 4096 rows into two tiles of the same scene.
        for (const uint32_t maxTexture : {0u, 2048u}) {
            mtl::DeviceConfig config = mtl::DefaultDeviceConfig();
            if (maxTexture) config.testMaxTextureDimension = maxTexture;
            mtl::test::SetDevices({config});
            ofxhost::HostProfile profile = ofxhost::HostProfile::For(kind);
            profile.mProjectWidth = kWidth;
            profile.mProjectHeight = kHeight;
            AttachedEffect effect(kind, profile);
            effect.Instance()->GetParam("3").SetValue({{}, {}, path.string()});
            effect.Instance()->GetParam("2142").SetValue({{}, {0.0, 0.0, 0.0}, {}});
            effect.Instance()->GetParam("2202").SetValue({{}, {kind == HostKind::DaVinciResolve ? 10.0 / kWidth : 10.0}, {}});
            ofxhost::ImageSpec spec;
            spec.mBounds = {0, 0, kWidth, kHeight};
            // Four 4-byte floats per pixel with no row padding, so the image can be copied as one
            // block of kWidth * kHeight * 4 floats.
            spec.mRowBytes = kWidth * 16;
            spec.mPixelDepth = kOfxBitDepthFloat;
            auto& clip = *effect.Instance()->FindClip(kOfxImageEffectOutputClipName);
            clip.SetImage(spec);
            EXPECT_EQ(effect.Host().Render(*effect.Instance(), 0.0), kOfxStatOK);
            const float* pixels = reinterpret_cast<const float*>(clip.ImageData());
            images.emplace_back(pixels, pixels + kWidth * kHeight * 4);
        }
        // Restores the default devices so the next host kind does not inherit the 2048 limit.
        mtl::test::ResetDevices();
        double difference = 0.0, total = 0.0;
        for (size_t i = 0; i < images[0].size(); ++i) {
            difference = std::max(difference, double(std::abs(images[0][i] - images[1][i])));
            total += images[0][i];
        }
        // Without this, two blank images would also match; the splats must have drawn something
        // before the largest per-channel difference is checked.
        EXPECT_GT(total, 1.0);
        EXPECT_LT(difference, 1e-3) << "host " << int(kind);
    }
}

}  // namespace
