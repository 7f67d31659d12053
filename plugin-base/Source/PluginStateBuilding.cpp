// Building one action's plug-in state from the effect's answers.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBaseCommon.h"

namespace tq {
namespace {

using Type = PluginStatePart::Type;

// The header is re-read and re-written through copies: parts appended before may have moved it.
void WriteCameraFields(PluginState& state, bool needCamera, const CameraInfo& camera) {
    PluginStateData header = state.MakeUnpacker().GetHeader();
    // When the camera is not needed, the header keeps the camera it already had, which is
    // zero-filled in a fresh state.
    header.mNeedCamera = needCamera ? 1 : 0;
    if (needCamera) {
        header.mCamera = camera;
    }
    std::memcpy(state.GetPtr(), &header, sizeof(header));
}

void WriteNeedLights(PluginState& state, bool needLights) {
    const uint32_t flag = needLights ? 1 : 0;
    // Only the flag field is overwritten, in place at its offset, leaving the rest of the header
    // as earlier steps wrote it.
    std::memcpy(state.GetPtr() + offsetof(PluginStateData, mNeedLights), &flag, sizeof(flag));
}

}  // namespace

PluginState PluginBaseCommon::MakeState(const ParameterCurrentValueGetter& current,
                                        const ParameterTemporalValueGetter& temporal,
                                        std::initializer_list<PluginStatePart::Type> types) {
    std::vector<Type> sorted(types);
    // Sorting makes parts go in by their type values, whatever order the caller lists them in.
    std::sort(sorted.begin(), sorted.end());
    PluginState state;
    for (const Type type : sorted) {
        switch (type) {
        case Type::Camera: {
            const bool needCamera = NeedCamera(current, temporal);
            // Camera data is fetched only when needed; otherwise an empty CameraInfo is passed and
            // ignored.
            WriteCameraFields(state, needCamera, needCamera ? GetCameraInfo(current, temporal) : CameraInfo{});
            break;
        }
        case Type::Lights: {
            const bool needLights = NeedLights(current, temporal);
            WriteNeedLights(state, needLights);
            if (needLights) {
                const std::vector<LightInfo> lights = GetLights();
                // An empty light list still goes through AppendPart, so the Lights location gets
                // the current end as its offset and a size of 0.
                state.AppendPart(type, lights.data(), lights.size() * sizeof(LightInfo));
            }
            break;
        }
        case Type::PackedParameters: {
            // The packer's destructor runs at the end of this case block and writes the size of
            // whatever PackFromGetter appended.
            PluginStatePacker packer(state, type);
            GetParametersManagerBase().GetPacker()->PackFromGetter(packer, current);
            break;
        }
        case Type::PreDraw:
            state.AppendJsonPart(type, MakePreDrawStateJson(current, temporal));
            break;
        case Type::Draw:
            state.AppendJsonPart(type, MakeDrawStateJson(current, temporal));
            break;
        case Type::DrawBinary: {
            PluginStatePacker packer(state, type);
            MakeDrawStateBinary(current, temporal, packer);
            break;
        }
        default:
            // Any type without a case here, including values outside the enum, stops the build
            // with an exception.
            TQ_THROW(1, fmt::format("Unexpected plugin state part type {}", static_cast<uint32_t>(type)));
        }
    }
    return state;
}

}  // namespace tq
