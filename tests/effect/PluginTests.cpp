// The effect's plug-in object: its render-target formats, scene scale, draw-state JSON and the
// items nothing in the program calls (custom types by name, render settings).

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EffectTestSupport.h"
#include "Plugin.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/PluginHooks.h"
#include "PluginBase/Render/RenderTypes.h"

namespace {

using effecttest::AttachedEffect;
using ofxhost::HostKind;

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
    const Case cases[] = {
        {HostKind::Generic, 1920, 1000.0, true},
        {HostKind::Nuke, 1920, 10.0, true},
        {HostKind::DaVinciResolve, 1920, 1920.0, false},
        {HostKind::DaVinciResolve, 1280.7, 1280.0, false},
    };
    for (const Case& c : cases) {
        ofxhost::HostProfile profile = ofxhost::HostProfile::For(c.kind);
        profile.mProjectWidth = c.projectWidth;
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

}  // namespace
