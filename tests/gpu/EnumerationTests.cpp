/*
 * Checks the conversions from the renderer's enumerations to Metal's, one table at a time. Each
 * table pairs an input value with the expected Metal number. Listed failing inputs must throw a
 * tq::Exception with code 1 and a message that names the value. Texture usage and texture type are
 * also checked in the Metal-to-renderer direction. The forward texture-type rule folds in the
 * array flag and sample count, while the reverse gives back only a type and an array flag.
 */
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"

namespace {

using namespace tq::render;

// Maps each input value through the conversion and compares the Metal number; the value one past
// the table, and -1, must fail with the conversion's message.
template <typename Enum, typename Convert>
void ExpectMapping(Convert convert, const std::vector<std::pair<int, int>>& table,
                   const std::vector<int>& failing, const char* failureMessage) {
    // Inputs are plain ints cast to the enum, so values outside the enum's entries can be fed in
    // to reach the failure paths.
    for (const auto& [input, metal] : table) {
        // Adds the current input to any failure report, since otherwise the loop reports only the
        // assertion line.
        SCOPED_TRACE(input);
        // The result is compared as an int, so one helper serves every Metal enum type.
        EXPECT_EQ(static_cast<int>(convert(static_cast<Enum>(input))), metal);
    }
    for (const int input : failing) {
        SCOPED_TRACE(input);
        // fmt::runtime is needed because the format string is a runtime pointer, which fmt cannot
        // check at compile time.
        EXPECT_TQ_FAILURE(convert(static_cast<Enum>(input)),
                          fmt::format(fmt::runtime(failureMessage), input));
    }
}

TEST(MetalConversions, BlendingAndDrawing) {
    // The mapping is not the identity past 5: inputs 6 to 9 give Metal numbers 8, 9, 6 and 7, so a
    // plain cast would fail here.
    ExpectMapping<Blend>(GetBlendFactorMetal,
                         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 8}, {7, 9}, {8, 6}, {9, 7}},
                         {10, -1}, "Failed to get the Metal blend type for the value of {}");
    ExpectMapping<BlendOp>(GetBlendOperationMetal, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
                           {5, -1}, "Failed to get the Metal blend operation type for the value of {}");
    // Input 0 has no Metal primitive type and fails alongside 6, while inputs 1 to 5 each map to
    // one less.
    ExpectMapping<PrimitiveTopology>(GetPrimitiveTypeMetal, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}},
                                     {0, 6}, "Failed to get the Metal primitive type for the value of {}");
    // Here each Metal number is the input plus one.
    ExpectMapping<PrimitiveTopologyType>(GetPrimitiveTopologyTypeMetal, {{0, 1}, {1, 2}, {2, 3}},
                                         {3, -1},
                                         "Failed to get the Metal primitive topology for the value of {}");
    ExpectMapping<IndexFormat>(GetIndexFormatMetal, {{0, 0}, {1, 1}}, {2},
                               "Failed to get the Metal index format for the value of {}");
    // Same enum with a size conversion instead: the two valid inputs give 2 and 4.
    ExpectMapping<IndexFormat>(GetIndexFormatSizeInBytes, {{0, 2}, {1, 4}}, {2},
                               "Failed to get index format size for the value of {}");
}

TEST(MetalConversions, Samplers) {
    ExpectMapping<SamplerFilter>(GetMinMagFilterMetal, {{0, 0}, {1, 1}}, {2},
                                 "Failed to get the Metal min mag filter type for the value of {}");
    // The mip numbers are the min/mag ones plus one, so the two functions cannot share a table.
    ExpectMapping<SamplerFilter>(GetMipFilterMetal, {{0, 1}, {1, 2}}, {2},
                                 "Failed to get the Metal mip filter type for the value of {}");
    // Address modes map as a rotation: 0 to 2, 1 to 3, 2 to 0.
    ExpectMapping<TextureAddressMode>(GetSamplerAddressModeMetal, {{0, 2}, {1, 3}, {2, 0}}, {3},
                                      "Failed to get the Metal sampler address mode for the value of {}");
}

TEST(MetalConversions, TextureUsageAndStorage) {
    // Inputs 3 and 5 both map to 0, so this conversion is not one to one.
    ExpectMapping<TextureFlags>(GetTextureUsageMetal,
                                {{0, 1}, {1, 4}, {2, 5}, {3, 0}, {4, 3}, {5, 0}}, {6, -1},
                                "Failed to get the Metal texture usage for the value of {}");
    ExpectMapping<ResourceHeapType>(GetResourceOptionsMetal, {{0, 32}, {1, 16}}, {3},
                                    "Failed to get the Metal texture resource options for the value of {}");
    ExpectMapping<ResourceHeapType>(GetStorageModeMetal, {{0, 2}, {1, 1}}, {3},
                                    "Failed to get the Metal texture storage mode for the value of {}");
    // Readback fails with its own message rather than the generic one with a value.
    EXPECT_TQ_FAILURE(GetResourceOptionsMetal(ResourceHeapType::Readback),
                      "Texture can't use Readback heap type");
    EXPECT_TQ_FAILURE(GetStorageModeMetal(ResourceHeapType::Readback),
                      "Texture can't use Readback heap type");

    using mtl::TextureUsage;
    // ShaderWrite wins over RenderTarget, and RenderTarget wins over ShaderRead; ShaderRead alone
    // and Unknown both give ShaderResource.
    EXPECT_EQ(GetTextureFlagsMetal(TextureUsage::ShaderWrite | TextureUsage::RenderTarget),
              TextureFlags::UnorderedAccess);
    EXPECT_EQ(GetTextureFlagsMetal(TextureUsage::RenderTarget | TextureUsage::ShaderRead),
              TextureFlags::RenderTarget);
    EXPECT_EQ(GetTextureFlagsMetal(TextureUsage::ShaderRead), TextureFlags::ShaderResource);
    EXPECT_EQ(GetTextureFlagsMetal(TextureUsage::Unknown), TextureFlags::ShaderResource);
}

TEST(MetalConversions, TextureTypeRuleBothWays) {
    using MetalType = mtl::TextureType;
    struct Row {
        TextureType type;
        bool isArray;
        int sampleCount;
        MetalType metal;
    };
    // The array flag and a sample count above 1 pick the Metal variant, but 3D ignores both:
    // Texture3D with isArray true and 4 samples still gives Type3D.
    const Row rows[] = {
        {TextureType::Texture1D, false, 1, MetalType::Type1D},
        {TextureType::Texture1D, true, 1, MetalType::Type1DArray},
        {TextureType::Texture2D, false, 1, MetalType::Type2D},
        {TextureType::Texture2D, true, 1, MetalType::Type2DArray},
        {TextureType::Texture2D, false, 4, MetalType::Type2DMultisample},
        {TextureType::Texture2D, true, 2, MetalType::Type2DMultisampleArray},
        {TextureType::Texture3D, true, 4, MetalType::Type3D},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GetTextureTypeMetal(row.type, row.isArray, row.sampleCount), row.metal);
    }
    // TextureType value 3 is not accepted by the rule, and the message carries the raw number.
    EXPECT_TQ_FAILURE(GetTextureTypeMetal(static_cast<TextureType>(3), false, 1),
                      "Failed to get the Metal texture type for the value of 3");

    struct Reverse {
        MetalType metal;
        TextureType type;
        bool isArray;
    };
    // Multisampling is lost going back: Type2DMultisample gives plain Texture2D, and Type3D
    // reports isArray true.
    const Reverse reverse[] = {
        {MetalType::Type1D, TextureType::Texture1D, false},
        {MetalType::Type1DArray, TextureType::Texture1D, true},
        {MetalType::Type2D, TextureType::Texture2D, false},
        {MetalType::Type2DArray, TextureType::Texture2D, true},
        {MetalType::Type2DMultisample, TextureType::Texture2D, false},
        {MetalType::Type3D, TextureType::Texture3D, true},
        {MetalType::Type2DMultisampleArray, TextureType::Texture2D, true},
    };
    for (const auto& row : reverse) {
        // The one-argument overload returns a type and an array flag, unpacked here by structured
        // binding.
        const auto [type, isArray] = GetTextureTypeMetal(row.metal);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(isArray, row.isArray);
    }
    // These raw Metal type values are outside the reverse rule and must each throw with their
    // number in the message.
    for (const int unsupported : {5, 6, 9}) {
        EXPECT_TQ_FAILURE(GetTextureTypeMetal(static_cast<MetalType>(unsupported)),
                          fmt::format("Unsupported metal texture type {}", unsupported));
    }
}

}  // namespace
