#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <glm/vec4.hpp>

#include "PluginBase/MakeUnique.h"

namespace tq {

class ParametersManagerBase;
class TextFileLoader;

// The host-independent interface of the plug-in object.
class PluginBaseCommon {
public:
    enum class MessageType : int32_t { Fatal = 0, Error = 1, Warning = 2, Message = 3 };

    PluginBaseCommon() = default;
    PluginBaseCommon(const PluginBaseCommon&) = delete;
    PluginBaseCommon& operator=(const PluginBaseCommon&) = delete;
    virtual ~PluginBaseCommon() = default;

    // Shows a UTF-8 text to the user. Never throws.
    virtual void ShowMessage(const std::string& text, MessageType type) = 0;
    // A native alert with the title and the text; answers whether a button other than the
    // first was chosen (never: the alert has one button and does not wait).
    virtual bool MessageBoxWaitResult(std::string_view text, std::string_view title);

    virtual void RequestRenderCapturing();
    virtual void RequestForceRedraw();
    virtual void RequestRenderStateCapturing();
    virtual bool HasColorPicker() const;
    virtual glm::vec4 ColorPickerDialog(const glm::vec4& colour, std::string_view title) const;

    virtual bool SupportsCustomInteract() const = 0;
    virtual bool SupportsOverlay() const = 0;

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
