#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/ext/vector_double2.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json_fwd.hpp>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/PluginState.h"
#include "PluginBase/RegionOfDefinition.h"
#include "PluginBase/Render/RenderTypes.h"
#include "PluginBase/RenderRecords.h"

namespace tq {

namespace render {
class CommandList;
class Device;
class Texture;
}  // namespace render

class ClipInfoGetter;
class ParameterCurrentValueGetter;
class ParameterTemporalValueGetter;
class ParametersManagerBase;
class TextFileLoader;

// The host-independent interface of the plug-in object.
class PluginBaseCommon {
public:
    enum class MessageType : int32_t { Fatal = 0, Error = 1, Warning = 2, Message = 3 };

    // What the effect asks of the GPU layer at load.
    struct RenderSettings {
        std::string mShadersDescriptionFile;
        std::string mShadersDirectory;
        std::vector<std::string> mShadersIncludeDirectories;
        int32_t mCbvSrvUavHeapSize = 0;
        int32_t mRenderTargetHeapSize = 0;
        int32_t mSamplerHeapSize = 0;
    };

    PluginBaseCommon() = default;
    PluginBaseCommon(const PluginBaseCommon&) = delete;
    PluginBaseCommon& operator=(const PluginBaseCommon&) = delete;
    virtual ~PluginBaseCommon();

    // Makes the text-file loader and the parameters manager (loading the description).
    virtual void Init();
    // Releases what Init made.
    virtual void Cleanup();

    // A text naming the GPU devices in use.
    virtual std::string GetRenderDescription() const = 0;

    // Whether a render's state holds the effect's camera, and its lights.
    virtual bool NeedCamera(const ParameterCurrentValueGetter& current,
                            const ParameterTemporalValueGetter& temporal) = 0;
    virtual bool NeedLights(const ParameterCurrentValueGetter& current,
                            const ParameterTemporalValueGetter& temporal) = 0;

    // The format the effect draws in for a host pixel format.
    virtual render::Format GetRenderTargetFormat(PixelChannels channels, ChannelFormat format) = 0;
    // Records the effect's frame (one tile) into a list it returns unexecuted; null draws nothing.
    virtual UniquePtr<render::CommandList> Draw(render::Device& device, const DrawInfo& info,
                                                render::Texture& target) = 0;
    // The region the effect draws, from the pre-draw JSON of the state; not yet render-scaled.
    virtual RegionOfDefinition GetRegionOfDefinition(const nlohmann::json& preDrawState,
                                                     const ClipInfoGetter& clips, const glm::dvec2& renderScale) = 0;

    // The values JSON of the group that begins at that description index (-1: every parameter).
    virtual nlohmann::json DumpParametersJson(int group) = 0;
    // Getters of the running action's instance, in scene units.
    virtual UniquePtr<ParameterTemporalValueGetter> MakeParameterTemporalValueGetter() = 0;
    virtual UniquePtr<ParameterCurrentValueGetter> MakeParameterCurrentValueGetter() = 0;
    virtual CameraInfo GetCameraInfo(const ParameterCurrentValueGetter& current,
                                     const ParameterTemporalValueGetter& temporal) const = 0;
    // The near and far clip distances of the effect's camera.
    virtual glm::vec2 GetCameraNearFar(const ParameterCurrentValueGetter& current,
                                       const ParameterTemporalValueGetter& temporal) const = 0;
    virtual std::vector<LightInfo> GetLights() const = 0;
    // The project's size (width, height) in the host's canonical pixels.
    virtual std::pair<int32_t, int32_t> GetSceneSize() const = 0;

    // Shows a UTF-8 text to the user. Never throws.
    virtual void ShowMessage(const std::string& text, MessageType type) = 0;
    // A native alert with the title and the text; answers whether a button other than the
    // first was chosen (never: the alert has one button and does not wait).
    virtual bool MessageBoxWaitResult(std::string_view text, std::string_view title);
    // Undo groups, progress and messages never fail on the host's status.
    virtual void StartUndoGroup(const std::string& name) = 0;
    virtual void EndUndoGroup() = 0;
    virtual void DrawingProgressStart(const std::string& label, const std::string& id) = 0;
    virtual void DrawingProgressUpdate(int done, int total) = 0;
    virtual void DrawingProgressEnd() = 0;

    virtual void RequestRenderCapturing();
    virtual void RequestForceRedraw();
    virtual void RequestRenderStateCapturing();
    virtual bool HasColorPicker() const;
    virtual glm::vec4 ColorPickerDialog(const glm::vec4& colour, std::string_view title) const;

    virtual UniquePtr<ParametersManagerBase> CreateParametersManager() = 0;
    // The effect's parts of a render's state: the JSON the region of definition reads, the JSON
    // and the bytes its Draw reads.
    virtual nlohmann::json MakePreDrawStateJson(const ParameterCurrentValueGetter& current,
                                                const ParameterTemporalValueGetter& temporal) = 0;
    virtual nlohmann::json MakeDrawStateJson(const ParameterCurrentValueGetter& current,
                                             const ParameterTemporalValueGetter& temporal) = 0;
    virtual void MakeDrawStateBinary(const ParameterCurrentValueGetter& current,
                                     const ParameterTemporalValueGetter& temporal, PluginStatePacker& packer) = 0;
    virtual RenderSettings GetRenderSettings() = 0;
    virtual void DoApplyParametersDefaultValues(int group) = 0;
    virtual void DoLoadParametersJson(const nlohmann::json& values) = 0;

    virtual bool SupportsCustomInteract() const = 0;
    virtual bool SupportsOverlay() const = 0;

    ParametersManagerBase& GetParametersManagerBase() const { return *mParametersManager; }
    // A snapshot of the effect's state for one action, with the parts of the given types
    // written in ascending type order (Camera: the header's camera fields).
    PluginState MakeState(const ParameterCurrentValueGetter& current, const ParameterTemporalValueGetter& temporal,
                          std::initializer_list<PluginStatePart::Type> types);
    TextFileLoader& GetTextFileLoader() const { return *mTextFileLoader; }
    // Draws the output tile by tile through Draw and fills the image's pixels inside the window
    // in its own pixel format; tiles outside the window are not drawn and pixels outside it are
    // left as they are. The image is written only once every tile has been drawn.
    void DrawTiledToOutput(render::Device& device, const DrawInfo& info, const ImageInfo& image,
                           const RenderWindow& window = {});
    // Writes the render's draw record, image description, window and state to the dump file
    // when a dump was requested (once per request); a file that cannot be opened gets nothing.
    void CaptureRenderStateIfRequested(const DrawInfo& info, const PluginStateUnpacker& state,
                                       const ImageInfo& image, const RenderWindow& window = {});
    // Draws the frame of the dump file again, without a host, into a new image it owns.
    // Only tests call it.
    UniquePtr<ImageInfo> DrawWithCapturedRenderState(render::Device& device);
    // Records one tile into target: Draw into the effect's format, then, when that format
    // differs or the host wants unpremultiplied colour, a conversion pass into target.
    UniquePtr<render::CommandList> DrawToRenderTarget(render::Device& device, const DrawInfo& info,
                                                      render::Texture& target, render::Format pluginFormat,
                                                      bool unmultiply);
    // Draw, unchanged: the effect's way in for drawing a shader error in place of its frame.
    UniquePtr<render::CommandList> DrawWithShaderErrorHandling(render::Device& device, const DrawInfo& info,
                                                               render::Texture& target);

    // A command list that draws the message as text over the target's current contents, for an
    // effect to show a shader compilation failure. The caller executes it.
    UniquePtr<render::CommandList> DrawShaderCompilationError(render::Device& device, const DrawInfo& info,
                                                              render::Texture& target,
                                                              const std::string& message);

    // Each within one undo group of the host ("Reset Values", "Load Values"), which is closed
    // also when the values fail.
    void ApplyParametersDefaultValues(int group);
    void LoadParametersJson(const nlohmann::json& values);

    // Takes a pending request (true once per request, however many renders ask).
    bool TakeRenderCapturingRequest();
    bool TakeRenderStateCapturingRequest();

protected:
    UniquePtr<ParametersManagerBase> mParametersManager;
    std::atomic<bool> mRenderCapturingRequested{false};
    std::atomic<bool> mRenderStateCapturingRequested{false};
    UniquePtr<TextFileLoader> mTextFileLoader;
};

}  // namespace tq
