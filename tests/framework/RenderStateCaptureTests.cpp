// The render-state dump and its replay, in process through the spy effect: the state's JSON form
// read back byte for byte, the dump written once per request, the replayed frame equal to the
// captured one, and the replay's refusals (missing keys, bad camera views, bad image sizes).

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <mtl/Testing.h>
#include <nlohmann/json.hpp>

#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/RenderStateCapture.h"
#include "SpyEffect.h"

namespace {

using nlohmann::json;
using tq::PluginStatePart;
using Type = tq::PluginStatePart::Type;
using Bytes = std::vector<uint8_t>;

// Two packs covering every scalar kind and an array; no sources, no scripts.
const json kPackDescription = json::parse(R"({"packs": [
  {"name": "CommonCpp", "sizeInBytes": 64, "members": [
    {"name": "flag", "type": "Bool", "offset": 0}, {"name": "count", "type": "Int32", "offset": 4},
    {"name": "gain", "type": "Float32", "offset": 8}, {"name": "offset", "type": "Vec3", "offset": 16},
    {"name": "tint", "type": "Vec4", "offset": 32}, {"name": "curve", "type": "Float32", "offset": 48, "arraySize": 2}]},
  {"name": "Extra", "sizeInBytes": 64, "members": [{"name": "matrix", "type": "Mat4x4", "offset": 0}]}]})");

// Values for every member of both packs: the two-element curve array and all 16 numbers of the
// matrix.
const json kPackValues = json::parse(R"({
  "CommonCpp": {"flag": 1, "count": -3, "gain": 0.1, "offset": [1, 2, 3], "tint": [0.25, 0.5, 0.75, 1], "curve": [0.3, 0.7]},
  "Extra": {"matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1]}})");

// Each view element is distinct (0.1 × i - 0.7, from -0.7 to 0.8), so a misplaced number shows up.
// The Nuke parameters are switched on so the apertures are written and read.
tq::CameraInfo SomeCamera() {
    tq::CameraInfo camera;
    for (int i = 0; i < 16; ++i) {
        camera.mView[i / 4][i % 4] = 0.1f * float(i) - 0.7f;
    }
    camera.mCameraType = tq::CameraType::Perspective;
    camera.mFocalLength = 35.5f;
    camera.mNear = 0.01f;
    camera.mFar = 1000.0f;
    camera.mUseNukeParameters = 1;
    camera.mNuke = {24.576f, 18.672f};
    return camera;
}

// Two lights of different types with non-default fields, so both entries and their order must
// survive.
std::vector<tq::LightInfo> SomeLights() {
    tq::LightInfo spot;
    spot.mColor = {1.0f, 0.5f, 0.25f, 1.0f};
    spot.mType = tq::LightType::Spot;
    spot.mConeAngle = 0.3f;
    spot.mFalloffType = tq::LightFalloff::Smooth;
    tq::LightInfo point;
    point.mPosition = {1.0f, -2.0f, 3.0f, 1.0f};
    point.mType = tq::LightType::Point;
    point.mQuadraticAttenuation = 0.125f;
    return {spot, point};
}

// A state as the render action writes it: the header, then parts 1 (when lights are needed)
// to 5 in type order.
tq::PluginState MakeSomeState(const tq::ParameterPacker& packer, bool needCamera, bool needLights) {
    // The header is copied into the start of the state buffer before any part is appended.
    tq::PluginState state;
    tq::PluginStateData header{};
    header.mNeedCamera = needCamera ? 1 : 0;
    if (needCamera) {
        header.mCamera = SomeCamera();
    }
    header.mNeedLights = needLights ? 1 : 0;
    std::memcpy(state.GetPtr(), &header, sizeof(header));
    if (needLights) {
        const auto lights = SomeLights();
        // Each packer lives only while its part's bytes are appended, so every part is complete
        // before the next begins.
        tq::PluginStatePacker part(state, Type::Lights);
        state.AppendBytes(lights.data(), lights.size() * sizeof(tq::LightInfo));
    }
    {
        tq::PluginStatePacker part(state, Type::PackedParameters);
        packer.PackFromJson(part, kPackValues);
    }
    // PreDraw and Draw hold JSON text; Draw includes a non-ASCII name, so UTF-8 must survive the
    // dump and the read.
    const std::string preDraw = json{{"region", {1, 2, 3, 4}}, {"kind", 2}}.dump();
    const std::string draw = json{{"models", {"/tmp/a.ply", "caf\u00e9.ply"}}, {"scale", 0.5}}.dump();
    // The binary part includes bytes 0, 128 and 255, which must come back unchanged through the
    // JSON form.
    const Bytes binary{0, 7, 255, 128};
    for (const auto& [type, text] : {std::pair{Type::PreDraw, preDraw}, std::pair{Type::Draw, draw}}) {
        tq::PluginStatePacker part(state, type);
        state.AppendBytes(text.data(), text.size());
    }
    tq::PluginStatePacker part(state, Type::DrawBinary);
    state.AppendBytes(binary.data(), binary.size());
    return state;
}

// The whole state buffer as bytes, so two states compare header and parts at once.
Bytes StateBytes(const tq::PluginState& state) { return Bytes(state.GetPtr(), state.GetPtr() + state.GetSize()); }

// The dump's text form, as a file holds it.
json ThroughText(const json& value) { return json::parse(value.dump(2)); }

// Returns the thrown message, or "no failure" when the action succeeds, so one comparison covers
// both outcomes.
std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

json ReadDumpFile() {
    std::ifstream file(tq::GetRenderStateDumpPath());
    return json::parse(file);
}

// Writes the dump with the same indented text form that ThroughText uses.
void WriteDumpFile(const json& dump) { std::ofstream(tq::GetRenderStateDumpPath()) << dump.dump(2); }

class RenderStateCaptureTest : public ::testing::Test {
protected:
    // The spy effect is initialised once for the whole suite.
    static void SetUpTestSuite() { spy::GetSpy().Init(); }

    // A stale dump file from an earlier run would be read as this test's capture, so it is removed
    // first.
    void SetUp() override {
        std::filesystem::remove(tq::GetRenderStateDumpPath());
        auto config = mtl::DefaultDeviceConfig();
        // The existing note's 4-texel limit cuts the 10 × 7 replay frame into 3 × 2 tiles.
        config.testMaxTextureDimension = 4;  // several tiles both ways
        mtl::test::SetDevices({config});
        mRender = tq::render::Render::Create(tq::render::GAPI::Default);
        mDevice = &mRender->GetAnyDevice();
    }

    // Clears the Draw hook and takes any pending capture request so neither carries into the next
    // test, and releases the render before the devices are reset.
    void TearDown() override {
        std::filesystem::remove(tq::GetRenderStateDumpPath());
        spy::GetSpy().mDraw = nullptr;
        spy::GetSpy().TakeRenderStateCapturingRequest();
        mRender.reset();
        mtl::test::ResetDevices();
    }

    // The packer of the spy's own parameters, as opposed to the one built from kPackDescription.
    static const tq::ParameterPacker& ManagerPacker() { return *spy::GetSpy().GetParametersManagerBase().GetPacker(); }

    // Draw notes each tile's record and fills it with a pattern of its frame position, the draw
    // state's "scale" and the light count, through an upload buffer.
    void DrawPattern() {
        // Each tile's record, light count, draw state and binary part are saved, so captured and
        // replayed tiles can be compared as wholes.
        spy::GetSpy().mDraw = [this](tq::render::Device& device, const tq::DrawInfo& info, tq::render::Texture& target) {
            mTiles.push_back({json(info), info.mLightsCount, info.mDrawState ? *info.mDrawState : json(),
                              Bytes(info.mDrawBinary.mData, info.mDrawBinary.mData + info.mDrawBinary.mSize)});
            // In MakeSomeState the draw state's scale is 0.5 and there are 2 lights, so blue is
            // 0.5 and alpha is 2 / 4 = 0.5.
            const float scale = info.mDrawState ? info.mDrawState->value("scale", 0.0f) : 0.0f;
            return Upload(device, target, info, [&](int x, int y) {
                // Red and green encode the pixel's frame position through the pivot, so each
                // tile's output depends on where the tile sits.
                return glm::vec4(float((info.mPivotX + x) % 256) / 255.0f, float((info.mPivotY + y) % 256) / 255.0f,
                                 scale, float(info.mLightsCount) / 4.0f);
            });
        };
    }

    template <typename Texel>
    static tq::UniquePtr<tq::render::CommandList> Upload(tq::render::Device& device, tq::render::Texture& target,
                                                         const tq::DrawInfo& info, Texel&& texel) {
        using namespace tq::render;
        const int width = info.mOutputWidth;
        const int height = info.mOutputHeight;
        // Texels are written as float vec4s, so the target must be 32-bit float RGBA.
        EXPECT_EQ(target.GetDescription().mFormat, Format::R32G32B32A32_FLOAT);
        // Rows are packed tightly at width × 16 bytes (four floats), with no padding.
        const Footprint footprint{width, height, width * 16, width * height * 16};
        auto upload = std::make_shared<tq::UniquePtr<Buffer>>(
            device.CreateBuffer("Texels", footprint.mTotalSize, ResourceHeapType::Upload, 0, BufferFlags::None));
        auto* texels = static_cast<glm::vec4*>((*upload)->Map(0, 0));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                texels[y * width + x] = texel(x, y);
            }
        }
        (*upload)->Unmap();
        auto list = device.GetCurrentThreadContext().mCommandQueue->CreateCommandList("Texels");
        auto encoder = list->CreateCopyCommandEncoder();
        encoder->CopyToTextureFromBuffer(target, {}, 0, 0, **upload, footprint, 0);
        encoder->EndEncoding();
        // The callback holds the upload buffer's shared pointer, so the buffer stays alive until
        // the copy has finished.
        list->AddFinishedCallback([upload] {});
        return list;
    }

    struct Tile {
        json mKeyed;  // the record's JSON form: every keyed field
        uint64_t mLightsCount;
        json mDrawState;
        Bytes mDrawBinary;
        // Defaulted equality lets the replayed tile list be compared with the captured one in a
        // single check.
        bool operator==(const Tile&) const = default;
    };

    tq::UniquePtr<tq::render::Render> mRender;
    tq::render::Device* mDevice = nullptr;
    std::vector<Tile> mTiles;
};

// All four camera and light combinations must survive the JSON dump, its text form and the read
// back to identical state bytes.
TEST_F(RenderStateCaptureTest, StateJsonReadsBackByteForByte) {
    const tq::ParameterPacker packer(spy::GetSpy().GetParametersManagerBase(), kPackDescription);
    for (const bool needCamera : {true, false}) {
        for (const bool needLights : {true, false}) {
            const tq::PluginState state = MakeSomeState(packer, needCamera, needLights);
            const json dump = ThroughText(state.MakeUnpacker().DumpJson(packer));
            EXPECT_EQ(dump.contains("Camera"), needCamera);
            EXPECT_EQ(StateBytes(tq::MakePluginStateFromJson(dump, packer)), StateBytes(state))
                << needCamera << needLights;
        }
    }
}

// With NeedCamera false, the camera in the dump is ignored and the header's camera is all zero
// bytes.
TEST_F(RenderStateCaptureTest, StateJsonWithoutCameraGivesAZeroCamera) {
    const tq::ParameterPacker packer(spy::GetSpy().GetParametersManagerBase(), kPackDescription);
    json dump = ThroughText(MakeSomeState(packer, true, false).MakeUnpacker().DumpJson(packer));
    dump["NeedCamera"] = false;
    const tq::PluginStateData header = tq::MakePluginStateFromJson(dump, packer).MakeUnpacker().GetHeader();
    EXPECT_EQ(header.mNeedCamera, 0u);
    const tq::CameraInfo zero{};
    EXPECT_EQ(std::memcmp(&header.mCamera, &zero, sizeof(zero)), 0);
}

TEST_F(RenderStateCaptureTest, StateJsonFailuresNameWhatIsWrong) {
    const tq::ParameterPacker packer(spy::GetSpy().GetParametersManagerBase(), kPackDescription);
    const json good = ThroughText(MakeSomeState(packer, true, true).MakeUnpacker().DumpJson(packer));
    struct Case {
        std::function<void(json&)> mEdit;
        std::string mFailure;  // empty: reads back
    };
    // An empty failure means the edited dump must still read without error.
    const Case cases[] = {
        {[](json& j) { j.erase("NeedCamera"); }, "key 'NeedCamera' not found"},
        {[](json& j) { j["Camera"].erase("View"); }, "key 'View' not found"},
        {[](json& j) { j["Camera"]["View"] = json::object(); }, "type must be array, but is object"},
        {[](json& j) { j["Camera"]["View"].erase(15); }, "The camera's \"View\" holds 15 numbers instead of 16"},
        {[](json& j) { j["Camera"]["View"][3] = "x"; }, "type must be number, but is string"},
        {[](json& j) { j["Camera"].erase("VerticalAperture"); }, "key 'VerticalAperture' not found"},
        // Apertures are read only for a Nuke camera.
        {[](json& j) { j["Camera"]["UseNukeParameters"] = 0; j["Camera"].erase("VerticalAperture"); }, ""},
        {[](json& j) { j.erase("Lights"); }, "key 'Lights' not found"},
        {[](json& j) { j["NeedLights"] = false; j.erase("Lights"); }, ""},
        {[](json& j) { j.erase("PackedParameters"); }, "key 'PackedParameters' not found"},
        {[](json& j) { j.erase("PreDraw"); }, "key 'PreDraw' not found"},
        {[](json& j) { j.erase("Draw"); }, "key 'Draw' not found"},
        {[](json& j) { j["DrawBinary"] = json::object(); }, "key 'bytes' not found"},
    };
    for (const Case& c : cases) {
        json dump = good;
        c.mEdit(dump);
        const std::string failure = FailureOf([&] { tq::MakePluginStateFromJson(dump, packer); });
        if (c.mFailure.empty()) {
            EXPECT_EQ(failure, "no failure");
        } else {
            EXPECT_NE(failure.find(c.mFailure), std::string::npos) << failure;
        }
    }
}

// Null PreDraw and Draw values are stored as the four-character text "null", not as empty parts.
TEST_F(RenderStateCaptureTest, NullJsonPartsBecomeTheTextNull) {
    json dump = ThroughText(MakeSomeState(ManagerPacker(), false, false).MakeUnpacker().DumpJson(ManagerPacker()));
    dump["PreDraw"] = nullptr;
    dump["Draw"] = nullptr;
    const tq::PluginState state = tq::MakePluginStateFromJson(dump, ManagerPacker());
    for (const Type type : {Type::PreDraw, Type::Draw}) {
        const PluginStatePart part = state.MakeUnpacker().MakePart(type);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.mData), part.mSize), "null");
    }
}

// Without a request nothing is written; with one, a single dump holds DrawInfo, ImageInfo and
// State, and the request is consumed.
TEST_F(RenderStateCaptureTest, DumpIsWrittenOncePerRequest) {
    tq::PluginBaseCommon& plugin = spy::GetSpy();
    const tq::PluginState state = MakeSomeState(ManagerPacker(), false, true);
    tq::DrawInfo info;
    info.mFullWidth = 1920;
    info.mPivotY = 270;
    info.mScaleX = 0.5f;
    tq::ImageInfo image;
    image.mWidth = 30;
    image.mRowBytes = 128;
    image.mChannelFormat = tq::ChannelFormat::F16;

    plugin.CaptureRenderStateIfRequested(info, state.MakeUnpacker(), image);
    EXPECT_FALSE(std::filesystem::exists(tq::GetRenderStateDumpPath()));

    plugin.RequestRenderStateCapturing();
    plugin.CaptureRenderStateIfRequested(info, state.MakeUnpacker(), image);
    const json dump = ReadDumpFile();
    EXPECT_EQ(dump["DrawInfo"], json(info));
    EXPECT_EQ(dump["ImageInfo"], json(image));
    EXPECT_EQ(dump["State"], ThroughText(state.MakeUnpacker().DumpJson(ManagerPacker())));
    EXPECT_EQ(dump["State"]["NeedCamera"], false);
    EXPECT_FALSE(dump["State"].contains("Camera"));
    EXPECT_FALSE(plugin.TakeRenderStateCapturingRequest());

    // With the file removed and no new request, another capture must not write it again.
    std::filesystem::remove(tq::GetRenderStateDumpPath());
    plugin.CaptureRenderStateIfRequested(info, state.MakeUnpacker(), image);
    EXPECT_FALSE(std::filesystem::exists(tq::GetRenderStateDumpPath()));
}

// A frame drawn as the render action draws it, captured, then replayed from the file: the same
// records reach Draw for every tile, and the replayed image equals the host's byte for byte.
TEST_F(RenderStateCaptureTest, ReplayDrawsTheCapturedFrame) {
    tq::PluginBaseCommon& plugin = spy::GetSpy();
    DrawPattern();
    const tq::PluginState state = MakeSomeState(ManagerPacker(), true, true);
    const tq::PluginStateUnpacker unpacker = state.MakeUnpacker();
    const tq::PackedParameters packed(unpacker.MakePart(Type::PackedParameters));
    const json drawState = unpacker.GetDrawJson();
    tq::DrawInfo info;
    info.mPackedParameters = &packed;
    info.mDrawState = &drawState;
    info.mDrawBinary = unpacker.MakePart(Type::DrawBinary);
    info.mFullWidth = 1920;
    info.mFullHeight = 1080;
    info.mScaleX = info.mScaleY = 1.0f;
    info.mPivotX = 5;
    info.mPivotY = 7;
    info.mOutputWidth = 10;
    info.mOutputHeight = 7;
    info.mNativeOrigin = tq::NativeOrigin::TopLeft;
    info.mCameraInfo = unpacker.GetHeader().mCamera;
    std::tie(info.mLights, info.mLightsCount) = unpacker.GetLights();
    // Ten float RGBA pixels take 160 bytes, padded to 168, so the replay must keep the row stride
    // and not assume packed rows.
    Bytes pixels(7 * 168, 0);  // float RGBA rows of 160 bytes, padded to 168
    tq::ImageInfo image;
    image.mOffsetX = 5;
    image.mOffsetY = 7;
    image.mWidth = 10;
    image.mHeight = 7;
    image.mRowBytes = 168;
    image.mChannelFormat = tq::ChannelFormat::F32;
    image.mPreMultiplication = tq::PreMultiplication::UnPreMultiplied;
    image.mData = pixels.data();

    plugin.RequestRenderStateCapturing();
    plugin.CaptureRenderStateIfRequested(info, unpacker, image);
    plugin.DrawTiledToOutput(*mDevice, info, image);
    // The moved-from vector is cleared so it is certain to be empty before the replay appends its
    // own tiles.
    const std::vector<Tile> captured = std::move(mTiles);
    mTiles.clear();
    ASSERT_EQ(captured.size(), 6u);

    // The replay reads the dump file just written and must pass Draw the same records per tile and
    // return image info, a linear color space and bytes equal to the host's.
    const tq::UniquePtr<tq::ImageInfo> replayed = plugin.DrawWithCapturedRenderState(*mDevice);
    EXPECT_EQ(mTiles, captured);
    EXPECT_EQ(json(*replayed), json(image));
    EXPECT_EQ(replayed->mColorSpace, tq::ColorSpace::Linear);
    EXPECT_EQ(Bytes(replayed->mData, replayed->mData + pixels.size()), pixels);
}

TEST_F(RenderStateCaptureTest, ReplayRefusesWhatItCannotDraw) {
    tq::PluginBaseCommon& plugin = spy::GetSpy();
    bool drawn = false;
    // Draw only notes that it ran; none of the refused dumps below may reach it.
    spy::GetSpy().mDraw = [&](auto&, auto&, auto&) {
        drawn = true;
        return nullptr;
    };
    tq::ImageInfo image;
    image.mWidth = 4;
    image.mHeight = 2;
    image.mRowBytes = 16;
    const tq::PluginState state = MakeSomeState(ManagerPacker(), false, false);
    tq::DrawInfo info;
    info.mOutputWidth = 4;
    info.mOutputHeight = 2;
    const json good{{"DrawInfo", info},
                    {"ImageInfo", image},
                    {"State", state.MakeUnpacker().DumpJson(ManagerPacker())}};
    struct Case {
        std::function<void(json&)> mEdit;
        std::string mFailure;
    };
    const Case cases[] = {
        {[](json& j) { j.erase("ImageInfo"); }, "key 'ImageInfo' not found"},
        {[](json& j) { j["DrawInfo"].erase("mPivotY"); }, "key 'mPivotY' not found"},
        {[](json& j) { j["State"].erase("Draw"); }, "key 'Draw' not found"},
        {[](json& j) { j["ImageInfo"]["mWidth"] = -1; }, "The captured image size -1 x 2 is not valid"},
        {[](json& j) { j["ImageInfo"]["mHeight"] = -3; }, "The captured image size 4 x -3 is not valid"},
        {[](json& j) { j["ImageInfo"]["mRowBytes"] = 15; },
         "The captured image's rows of 15 bytes cannot hold 4 pixels of 4 bytes"},
        {[](json& j) {
             j["ImageInfo"]["mWidth"] = 30000;
             j["ImageInfo"]["mHeight"] = 30000;
             j["ImageInfo"]["mRowBytes"] = 120000;
         },
         "The captured image of 30000 x 30000 pixels needs 3600000000 bytes of staging"},
    };
    for (const Case& c : cases) {
        json dump = good;
        c.mEdit(dump);
        WriteDumpFile(dump);
        EXPECT_NE(FailureOf([&] { plugin.DrawWithCapturedRenderState(*mDevice); }).find(c.mFailure), std::string::npos)
            << c.mFailure;
    }
    // With no dump file at all, reading it fails with a JSON parse error.
    std::filesystem::remove(tq::GetRenderStateDumpPath());
    EXPECT_NE(FailureOf([&] { plugin.DrawWithCapturedRenderState(*mDevice); }).find("parse error"), std::string::npos);
    EXPECT_FALSE(drawn);

    // An empty image is no fault: nothing to allocate or draw, whatever its rows say.
    json empty = good;
    // A width of 0 makes the image empty, so even a row size of -2147483647 is never used: nothing
    // is allocated and Draw is not called.
    empty["ImageInfo"]["mWidth"] = 0;
    empty["ImageInfo"]["mRowBytes"] = -2147483647;
    WriteDumpFile(empty);
    const tq::UniquePtr<tq::ImageInfo> nothing = plugin.DrawWithCapturedRenderState(*mDevice);
    EXPECT_EQ(nothing->mWidth, 0);
    EXPECT_EQ(nothing->mData, nullptr);
    EXPECT_FALSE(drawn);

    // Rows of negative row bytes run upward from the end of the replay's own block.
    json upward = good;
    // With -16 row bytes, row r starts 16 × r bytes before mData, inside the replay's own block;
    // both rows are read back as 16 zero bytes each, since Draw writes nothing.
    upward["ImageInfo"]["mRowBytes"] = -16;
    WriteDumpFile(upward);
    const tq::UniquePtr<tq::ImageInfo> replayed = plugin.DrawWithCapturedRenderState(*mDevice);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(replayed->mRowBytes, -16);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Bytes(replayed->mData - 16 * row, replayed->mData - 16 * row + 16), Bytes(16, 0));
    }
}

}  // namespace
