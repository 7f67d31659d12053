// The render-state dump through the real render action, and its replay: the pattern bundle,
// loaded by ofxhost, dumps on its "Capture Render State" button; the pattern effect linked into
// this program replays the file and must report the same tiles, rebuild the same state bytes
// and draw the same pixels.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PatternEffect.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/RenderStateCapture.h"
#include "ofxhost/Host.h"

namespace {

using nlohmann::json;
using Type = tq::PluginStatePart::Type;
using Bytes = std::vector<uint8_t>;

constexpr int kMaxTexture = 3;  // a 7 × 5 image in tiles of 3, 3, 1 by 3, 2
constexpr OfxRectI kBounds{10, 20, 17, 25};
// The dumped render's window: columns 1 to 3 and rows 0 to 2 of the image, in two of its tiles.
constexpr OfxRectI kWindow{11, 18, 14, 23};
constexpr int kPixelBytes = 16;  // float RGBA
constexpr int kRowBytes = 7 * kPixelBytes + 8;
// Values the bundle renders with, away from their defaults; the rest keep theirs (no camera).
constexpr double kBlue = 0.75;
constexpr int kRegionKind = 2;
constexpr int kRegionX = 5;
constexpr const char* kRamp = R"({"interpolation":1,"keys":[[0.0,0.0],[1.0,1.0]],"type":0})";

// The DrawInfo fields each tile reported, in drawing order; what the effect's per-thread
// objects and the capture counters say is left out.
std::vector<json> TileReports(const ofxhost::Host& host) {
    std::vector<json> tiles;
    for (const auto& message : host.Messages()) {
        json report = json::parse(message.mText, nullptr, false);
        if (report.is_object() && report.contains("pivotX")) {
            for (const char* key : {"cacheSerial", "captureStarts", "captureStops", "capturing"}) {
                report.erase(key);
            }
            tiles.push_back(report);
        }
    }
    return tiles;
}

// The pixel bytes of each row, without the padding.
Bytes RowPixels(const uint8_t* data, int rowBytes, int width, int height) {
    Bytes pixels;
    for (int r = 0; r < height; ++r) {
        const uint8_t* row = data + int64_t(r) * rowBytes;
        pixels.insert(pixels.end(), row, row + int64_t(width) * kPixelBytes);
    }
    return pixels;
}

void LoadInstance(ofxhost::Host& host, ofxhost::Effect** instance) {
    host.SetTestDevice(kMaxTexture, false);
    ASSERT_EQ(host.Load(), kOfxStatOK);
    ASSERT_EQ(host.Describe(), kOfxStatOK);
    ASSERT_EQ(host.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    ASSERT_EQ(host.CreateInstance(kOfxImageEffectContextFilter, instance), kOfxStatOK);
}

// What the bundle's render action did with a dump request.
struct BundleRender {
    json mDump;
    std::vector<json> mTiles;
    Bytes mPixels;
};

bool DumpExists() { return std::filesystem::exists(tq::GetRenderStateDumpPath()); }

// Renders once without a request, then presses the button and renders a window of a fresh
// image, then the whole again: only the render right after the press writes the file.
BundleRender RenderWithDumpInBundle() {
    BundleRender result;
    ofxhost::Host host(ofxhost::HostKind::Generic);
    host.LoadBundle(PATTERN_BUNDLE);
    ofxhost::Effect* instance = nullptr;
    LoadInstance(host, &instance);
    if (instance == nullptr) {
        return result;
    }
    instance->GetParam(pattern::kBlue).SetValue({{}, {kBlue}, ""});
    instance->GetParam(pattern::kRegionKind).SetValue({{kRegionKind}, {}, ""});
    instance->GetParam(pattern::kRegionX).SetValue({{kRegionX}, {}, ""});
    instance->GetParam(pattern::kRamp).SetValue({{}, {}, kRamp});
    ofxhost::Clip& output = *instance->FindClip(kOfxImageEffectOutputClipName);
    ofxhost::ImageSpec spec;
    spec.mBounds = kBounds;
    spec.mRowBytes = kRowBytes;
    output.SetImage(spec);

    EXPECT_EQ(host.Render(*instance, 0.0), kOfxStatOK);
    EXPECT_FALSE(DumpExists()) << "a render without a request wrote the dump";

    EXPECT_EQ(host.InstanceChanged(*instance, kOfxChangeUserEdited, kOfxTypeParameter, pattern::kCaptureState),
              kOfxStatOK);
    host.ClearLogs();
    output.SetImage(spec);
    EXPECT_EQ(host.Render(*instance, 0.0, {1.0, 1.0}, kWindow), kOfxStatOK);
    result.mTiles = TileReports(host);
    result.mPixels = RowPixels(output.ImageData(), kRowBytes, 7, 5);
    EXPECT_TRUE(DumpExists()) << "the render after the request wrote no dump";
    if (DumpExists()) {
        std::ifstream file(tq::GetRenderStateDumpPath());
        result.mDump = json::parse(file);
        std::filesystem::remove(tq::GetRenderStateDumpPath());
    }
    EXPECT_EQ(host.Render(*instance, 0.0), kOfxStatOK);
    EXPECT_FALSE(DumpExists()) << "a second render wrote the dump again";

    host.DestroyInstance(*instance);
    host.Unload();
    return result;
}

// The pattern's state parts read no value over time.
class NoTemporalValues : public tq::ParameterTemporalValueGetter {
public:
    explicit NoTemporalValues(const tq::ParametersManagerBase& manager) : ParameterTemporalValueGetter(manager, {}) {}
    int32_t DoGetInt(const tq::ParameterDescription&, const double&) const override { return 0; }
    double DoGetDouble(const tq::ParameterDescription&, const double&) const override { return 0; }
    glm::vec2 DoGetVec2(const tq::ParameterDescription&, const double&) const override { return {}; }
    glm::vec3 DoGetVec3(const tq::ParameterDescription&, const double&) const override { return {}; }
    bool DoGetBool(const tq::ParameterDescription&, const double&) const override { return false; }
    std::filesystem::path DoGetFilePath(const tq::ParameterDescription&, const double&) const override { return {}; }
    int32_t DoGetEnumValue(const tq::ParameterDescription&, const double&) const override { return 0; }
    std::string DoGetCustomString(const tq::ParameterDescription&, const double&) const override { return {}; }
};

Bytes PartBytes(const tq::PluginState& state, Type type) {
    const tq::PluginStatePart part = state.MakeUnpacker().MakePart(type);
    return Bytes(part.mData, part.mData + part.mSize);
}

class PatternDumpTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(tq::GetRenderStateDumpPath()); }
    void TearDown() override { std::filesystem::remove(tq::GetRenderStateDumpPath()); }
};

TEST_F(PatternDumpTest, BundleDumpReplaysInProcess) {
    const BundleRender bundle = RenderWithDumpInBundle();
    ASSERT_FALSE(bundle.mDump.is_null());
    ASSERT_EQ(bundle.mTiles.size(), 2u);
    EXPECT_EQ(bundle.mDump["RenderWindow"], (json{{"x1", 11}, {"y1", 18}, {"x2", 14}, {"y2", 23}}));
    // The camera checkbox is off.
    EXPECT_EQ(bundle.mDump["State"]["NeedCamera"], false);
    EXPECT_FALSE(bundle.mDump["State"].contains("Camera"));

    ofxhost::Host host(ofxhost::HostKind::Generic);
    host.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    ofxhost::Effect* instance = nullptr;
    LoadInstance(host, &instance);
    ASSERT_NE(instance, nullptr);
    tq::PluginBase& plugin = tq::GetPluginBase();
    const tq::ParametersManagerBase& manager = plugin.GetParametersManagerBase();

    // The state rebuilt from the dump holds the bytes MakeState gives for the same values.
    const tq::PluginState replayedState = tq::MakePluginStateFromJson(bundle.mDump["State"], *manager.GetPacker());
    tq::ParameterDefaultValueGetter values(manager);
    values.SetDefaultDouble(1, kBlue);  // description indices, from 1 after the source clip
    values.SetDefaultInt(2, kRegionKind);
    values.SetDefaultInt(3, kRegionX);
    values.SetDefaultCustomString(14, kRamp);  // the Ramp, after the Gradient and its two companions
    const NoTemporalValues temporal(manager);
    const tq::PluginState expectedState =
        plugin.MakeState(values, temporal,
                         {Type::Camera, Type::Lights, Type::PackedParameters, Type::PreDraw, Type::Draw, Type::DrawBinary});
    EXPECT_EQ(replayedState.MakeUnpacker().GetHeader().mNeedLights, 1u);
    for (const Type type : {Type::Lights, Type::PackedParameters, Type::PreDraw, Type::Draw, Type::DrawBinary}) {
        EXPECT_EQ(PartBytes(replayedState, type), PartBytes(expectedState, type)) << "part " << int(type);
    }
    EXPECT_EQ(PartBytes(replayedState, Type::DrawBinary), (Bytes{'P', 'A', 'T'}));

    // The replay draws the same tiles with the same DrawInfo, into the same pixels of the window.
    std::ofstream(tq::GetRenderStateDumpPath()) << bundle.mDump.dump(2);
    host.ClearLogs();
    const tq::UniquePtr<tq::ImageInfo> image = plugin.DrawWithCapturedRenderState(plugin.GetRender()->GetAnyDevice());
    EXPECT_EQ(TileReports(host), bundle.mTiles);
    EXPECT_EQ(json(*image), bundle.mDump["ImageInfo"]);
    EXPECT_EQ(RowPixels(image->mData, image->mRowBytes, image->mWidth, image->mHeight), bundle.mPixels);

    host.DestroyInstance(*instance);
    host.Unload();
}

}  // namespace
