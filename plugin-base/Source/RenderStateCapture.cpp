// The debug dump of a render: written by the next render after a request, read back to draw the
// same frame without a host.

#include "PluginBase/RenderStateCapture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/ImageDescriptionCheck.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBaseCommon.h"

namespace tq {

namespace {

using nlohmann::json;
using Type = PluginStatePart::Type;

CameraInfo CameraFromJson(const json& camera) {
    CameraInfo info;
    // A value that is not an array fails with the library's type error naming its kind.
    const auto view = camera.at("View").get<std::vector<float>>();
    if (view.size() != 16) {
        TQ_THROW(1, fmt::format("The camera's \"View\" holds {} numbers instead of 16", view.size()));
    }
    std::copy(view.begin(), view.end(), glm::value_ptr(info.mView));
    info.mCameraType = camera.at("CameraType").get<CameraType>();
    info.mFocalLength = camera.at("FocalLength").get<float>();
    info.mNear = camera.at("Near").get<float>();
    info.mFar = camera.at("Far").get<float>();
    info.mUseNukeParameters = camera.at("UseNukeParameters").get<uint32_t>();
    if (info.mUseNukeParameters != 0) {
        info.mNuke.mHorizontalAperture = camera.at("HorizontalAperture").get<float>();
        info.mNuke.mVerticalAperture = camera.at("VerticalAperture").get<float>();
    }
    return info;
}

// The draw binary as the dump holds it: the library's binary value in memory, its text form
// {"bytes": [...], "subtype": null} once written and parsed again.
std::vector<uint8_t> DrawBinaryBytes(const json& binary) {
    if (binary.is_binary()) {
        return binary.get_binary();
    }
    return binary.at("bytes").get<std::vector<uint8_t>>();
}

// An image of the description with zeroed pixels of its own, checked before they are
// allocated; destroying it frees the pixels, then the record. Rows of negative row bytes run
// backwards from the block's last row. An empty image owns no pixels.
UniquePtr<ImageInfo> MakeOwningImage(const ImageInfo& description) {
    const int64_t bytes = CheckImageDescription(description, DescribedImage::Captured);
    std::unique_ptr<uint8_t[]> pixels = bytes > 0 ? std::make_unique<uint8_t[]>(size_t(bytes)) : nullptr;
    std::function<void(void*)> deleter = [block = pixels.get()](void* record) {
        delete[] block;
        delete static_cast<ImageInfo*>(record);
    };
    auto* image = new ImageInfo(description);
    image->mData = pixels.release();
    if (image->mRowBytes < 0 && bytes > 0) {
        image->mData += bytes + image->mRowBytes;
    }
    return UniquePtr<ImageInfo>(image, std::move(deleter));
}

}  // namespace

std::filesystem::path GetRenderStateDumpPath() {
    return std::filesystem::path(NIMBREL_STATE_DUMP_DIR) / "StateDump.tqs";
}

PluginState MakePluginStateFromJson(const json& json, const ParameterPacker& packer) {
    PluginState state;
    const uint32_t needCamera = json.at("NeedCamera").get<uint32_t>();
    CameraInfo camera;
    if (needCamera != 0) {
        camera = CameraFromJson(json.at("Camera"));
    }
    const uint32_t needLights = json.at("NeedLights").get<uint32_t>();
    std::vector<LightInfo> lights;
    if (needLights != 0) {
        lights = json.at("Lights").get<std::vector<LightInfo>>();
    }
    PluginStateData header{};
    header.mNeedCamera = needCamera;
    header.mCamera = camera;
    header.mNeedLights = needLights;
    std::memcpy(state.GetPtr(), &header, sizeof(header));

    if (needLights != 0) {
        state.AppendPart(Type::Lights, lights.data(), lights.size() * sizeof(LightInfo));
    }
    {
        PluginStatePacker part(state, Type::PackedParameters);
        packer.PackFromJson(part, json.at("PackedParameters"));
    }
    state.AppendJsonPart(Type::PreDraw, json.at("PreDraw"));
    state.AppendJsonPart(Type::Draw, json.at("Draw"));
    const std::vector<uint8_t> binary = DrawBinaryBytes(json.at("DrawBinary"));
    state.AppendPart(Type::DrawBinary, binary.data(), binary.size());
    return state;
}

void PluginBaseCommon::CaptureRenderStateIfRequested(const DrawInfo& info, const PluginStateUnpacker& state,
                                                     const ImageInfo& image, const RenderWindow& window) {
    if (!TakeRenderStateCapturingRequest()) {
        return;
    }
    json dump{{"DrawInfo", info}, {"ImageInfo", image}, {"RenderWindow", window}};
    dump["State"] = state.DumpJson(*GetParametersManagerBase().GetPacker());
    const std::string text = dump.dump(2);
    // A debug aid: a location that cannot be written gets nothing, and the render goes on.
    std::ofstream file(GetRenderStateDumpPath(), std::ios::binary | std::ios::trunc);
    file << text;
}

UniquePtr<ImageInfo> PluginBaseCommon::DrawWithCapturedRenderState(render::Device& device) {
    std::ifstream file(GetRenderStateDumpPath(), std::ios::binary);
    const json dump = json::parse(file);
    const PluginState state = MakePluginStateFromJson(dump.at("State"), *GetParametersManagerBase().GetPacker());
    const PluginStateUnpacker unpacker = state.MakeUnpacker();
    const PackedParameters packed(unpacker.MakePart(Type::PackedParameters));
    const json drawState = unpacker.GetDrawJson();

    DrawInfo info;
    unpacker.AttachTo(info, packed, drawState);
    dump.at("DrawInfo").get_to(info);

    ImageInfo description;
    dump.at("ImageInfo").get_to(description);
    // Dumps written before windows were recorded hold whole images.
    const RenderWindow window = dump.value("RenderWindow", RenderWindow{});
    UniquePtr<ImageInfo> image = MakeOwningImage(description);
    DrawTiledToOutput(device, info, *image, window);
    return image;
}

}  // namespace tq
