#pragma once

#include "PluginBase/Parameters/Interact/UIGraphics.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <vector>

namespace tq {

class ParameterCurrentValueGetter;
class ParameterValueSetter;

// An editor drawn over the host's viewer that reacts to the pen. Editors read and write
// parameters only through the getter and setter they are given.
class InteractBase {
public:
    enum class ContextType : int32_t {
        Component = 0,  // a panel of the components stack; the editor draws inside its rectangle
        Overlay = 2,    // directly in the host's overlay
    };

    enum Modifier : int32_t { Shift = 1, Command = 2, Option = 4 };

    // Where an editor is drawn.
    struct CommonInfo {
        ContextType mContextType = ContextType::Component;
        // The size of one screen pixel in overlay coordinates.
        glm::vec2 mPixelScale{1.0f, 1.0f};
        // The editor's panel; all 0 in the Overlay context.
        ui::Rect mRect;
        bool mYUp = false;
    };

    // What the pen did; the position is in overlay coordinates, never relative to a panel.
    struct InputInfo : CommonInfo {
        glm::vec2 mPenPosition{0.0f, 0.0f};
        int32_t mModifiers = 0;
    };

    struct MouseResult {
        bool mHandled = false;  // consumed: the search for a handler stops
        bool mRedraw = false;   // redraw the overlay and update the parameters' UI
        bool mCapture = false;  // this editor takes the drags until the pen is released
        bool operator==(const MouseResult&) const = default;
    };

    virtual ~InteractBase() = default;

    virtual bool IsVisible(ContextType, const ParameterCurrentValueGetter&) const { return true; }
    // Whether anything was drawn.
    virtual bool Draw(const ParameterCurrentValueGetter& getter, const CommonInfo& info,
                      const ui::Graphics& graphics) = 0;
    // clickCount is 1, or 2 for a double click.
    virtual MouseResult MouseClick(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                                   const InputInfo& info, int clickCount) = 0;
    virtual MouseResult MouseMove(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                                  const InputInfo& info) = 0;
    virtual MouseResult MouseLeave(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                                   const InputInfo& info) = 0;
    virtual MouseResult MouseDrag(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                                  const InputInfo& info) = 0;
    // The parameters whose changes must redraw the overlay.
    virtual std::vector<int> GetMasterDescriptionIndexes() const = 0;
};

}  // namespace tq
