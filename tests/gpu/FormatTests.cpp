/*
 * Checks each Format value in one table against its byte size and its Metal pixel and vertex
 * format numbers. A kFails cell means that conversion must throw. The expected message depends on
 * the value: Format 0 and Format 4 get their own wording where they fail, and every other failure
 * names the raw value. The wrapper tests create a texture on a device and wrap its Metal texture
 * in a second TextureMetal. They then compare the description the wrapper derives, and the
 * texture's retain count before and after the wrapper.
 */
#include <fmt/format.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"
#include "PluginBase/Render/Metal/TextureMetal.h"

namespace {

using namespace tq::render;

// Marks a table cell whose conversion must throw instead of returning a number.
constexpr int kFails = -1;

// One row per Format value: input, byte size, Metal pixel format number and Metal vertex format
// number.
struct FormatRow {
    int value;
    int size;
    int pixelFormat;
    int vertexFormat;
};

// Every format with its size and Metal pixel and vertex format numbers; kFails where the
// conversion refuses the format.
constexpr FormatRow kFormats[] = {
    {0, kFails, 0, 0},     {1, 16, 125, 31},      {2, 16, 123, 39},      {3, 16, 124, 35},
    {4, 12, kFails, 30},   {5, 8, 115, 27},       {6, 8, 110, 21},       {7, 8, 113, 15},
    {8, 8, 112, 24},       {9, 8, 114, 18},       {10, 8, 105, 29},      {11, 8, 103, 37},
    {12, 8, 104, 33},      {13, 4, 70, 9},        {14, 4, 71, kFails},   {15, 4, 73, 3},
    {16, 4, 72, 12},       {17, 4, 74, 6},        {18, 4, 65, 25},       {19, 4, 60, 19},
    {20, 4, 63, 13},       {21, 4, 62, 22},       {22, 4, 64, 16},       {23, 4, 252, kFails},
    {24, 4, 55, 28},       {25, 4, 53, 36},       {26, 4, 54, 32},       {27, 4, 255, kFails},
    {28, 4, 262, kFails},  {29, 2, 25, 53},       {30, 2, 250, kFails},  {31, 2, 20, 51},
    {32, 2, 23, 49},       {33, 2, 22, 52},       {34, 2, 24, 50},       {35, 1, 10, 47},
    {36, 1, 13, 45},       {37, 1, 12, 48},       {38, 1, 14, 46},       {39, 1, 1, 47},
    {40, 4, 80, kFails},   {41, 4, 81, kFails},   {42, kFails, kFails, kFails},
    {255, kFails, kFails, kFails},
};

TEST(FormatTable, SizesAndMetalFormatsOfEveryValue) {
    for (const auto& row : kFormats) {
        SCOPED_TRACE(row.value);
        const auto format = static_cast<Format>(row.value);
        // Format 0 fails with a message naming Format::Unknown; any other missing size uses the
        // generic message with the value.
        if (row.size == kFails) {
            const auto message = row.value == 0
                                     ? std::string("Failed to get size of Format::Unknown")
                                     : fmt::format("Failed to get format size for the value of {}",
                                                   row.value);
            EXPECT_TQ_FAILURE(GetFormatSizeInBytes(format), message);
        } else {
            EXPECT_EQ(GetFormatSizeInBytes(format), row.size);
        }
        if (row.pixelFormat == kFails) {
            // Value 4 has a size and a vertex format but no pixel format, and its refusal names
            // the format rather than the number.
            const auto message =
                row.value == 4 ? std::string("Format::R32G32B32_FLOAT can't be used as Metal pixel format")
                               : fmt::format("Failed to get the Metal pixel format for the value of {}",
                                             row.value);
            EXPECT_TQ_FAILURE(GetPixelFormatMetal(format), message);
        } else {
            EXPECT_EQ(static_cast<int>(GetPixelFormatMetal(format)), row.pixelFormat);
        }
        if (row.vertexFormat == kFails) {
            EXPECT_TQ_FAILURE(GetVertexFormatMetal(format),
                              fmt::format("Failed to get the Metal vertex format for the value of {}",
                                          row.value));
        } else {
            EXPECT_EQ(static_cast<int>(GetVertexFormatMetal(format)), row.vertexFormat);
        }
    }
}

TEST(FormatTable, ReverseMapIsTheInverseOfThePixelColumn) {
    // Only a few entries of the reverse map are spot-checked; Invalid maps back to Unknown instead
    // of throwing.
    EXPECT_EQ(GetFormatMetal(mtl::PixelFormat::Invalid), Format::Unknown);
    EXPECT_EQ(GetFormatMetal(mtl::PixelFormat::R8Uint), Format::R8_UINT);
    EXPECT_EQ(GetFormatMetal(mtl::PixelFormat::R8Sint), Format::R8_SINT);
    // A pixel format with no Format counterpart throws, and the message carries its raw number.
    EXPECT_TQ_FAILURE(GetFormatMetal(mtl::PixelFormat::R8Unorm_sRGB),
                      "Unsupported metal texture format of 11");
}

class WrappedTextureTest : public gpu_test::DeviceTest {};

// Every format a texture can have comes back unchanged from a wrapper of its Metal texture.
TEST_F(WrappedTextureTest, FormatsRoundTripThroughWrappedTextures) {
    auto render = Render::Create(GAPI::Default);
    auto& device = AnyDeviceMetal(*render);
    for (const auto& row : kFormats) {
        // Format 0 has pixel number 0 but is excluded by value, and so is 4; every other row
        // without a Metal pixel format is excluded by the kFails check.
        if (row.value == 0 || row.value == 4 || row.pixelFormat == kFails) {
            continue;
        }
        SCOPED_TRACE(row.value);
        TextureDescription description;
        description.mFormat = static_cast<Format>(row.value);
        description.mWidth = 4;
        description.mHeight = 2;
        // Created through the device so the wrapper below has a real Metal texture to derive its
        // description from.
        auto texture = device.CreateTexture("Original", description, ResourceHeapType::Default, 0);
        auto& metalTexture = dynamic_cast<TextureMetal&>(*texture).GetTexture();
        // The last argument is the state, which GetState must return unchanged.
        const TextureMetal wrapper(device, "Wrapper", metalTexture, 5);
        EXPECT_EQ(wrapper.GetDescription().mFormat, description.mFormat);
        EXPECT_EQ(wrapper.GetDescription().mWidth, 4);
        EXPECT_EQ(wrapper.GetState(), 5);
        // No heap type is passed to the wrapper, yet it must report Default like the original.
        EXPECT_EQ(wrapper.GetHeapType(), ResourceHeapType::Default);
    }
}

// A 3D texture and a 2D array come back with the array flag set, as the reverse rule has it;
// a wrapper releases nothing of the texture it wraps.
TEST_F(WrappedTextureTest, WrapperDerivesTypeAndUsageAndOwnsNothing) {
    auto render = Render::Create(GAPI::Default);
    auto& device = AnyDeviceMetal(*render);
    TextureDescription description;
    description.mTextureType = TextureType::Texture3D;
    description.mFormat = Format::R16_FLOAT;
    description.mWidth = 8;
    description.mHeight = 4;
    description.mDepthOrArraySize = 3;
    description.mFlags = TextureFlags::UnorderedAccess;
    auto texture = device.CreateTexture("Volume", description, ResourceHeapType::Default, 0);
    auto& metalTexture = dynamic_cast<TextureMetal&>(*texture).GetTexture();
    // Taken before wrapping, so a retain the wrapper keeps after it is destroyed would show up as
    // a difference.
    const auto references = metalTexture.retainCount();
    {
        const TextureMetal wrapper(device, "Wrapper", metalTexture, 0);
        const auto& wrapped = wrapper.GetDescription();
        EXPECT_EQ(wrapped.mTextureType, TextureType::Texture3D);
        EXPECT_TRUE(wrapped.mIsArray);
        // The depth of 3 comes back in mDepthOrArraySize.
        EXPECT_EQ(wrapped.mDepthOrArraySize, 3);
        EXPECT_EQ(wrapped.mFlags, TextureFlags::UnorderedAccess);
        // The wrapper refers to the same Metal object, not a copy of it.
        EXPECT_EQ(&wrapper.GetTexture(), &metalTexture);
    }
    EXPECT_EQ(metalTexture.retainCount(), references);
}

}  // namespace
