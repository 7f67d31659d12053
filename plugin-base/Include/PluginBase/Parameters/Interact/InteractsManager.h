#pragma once

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Parameters/Interact/InteractBase.h"

#include <list>
#include <vector>

namespace tq {

// Draws a list of editors and routes the pen to them: the one drawn last is offered a click
// first, and the drags after a capturing click go to the captor alone.
class InteractsManager : public InteractBase {
public:
    enum class Mode : int32_t {
        GlobalOnly = 0,      // the editors of the global creators
        WithParameters = 1,  // also the editors the parameters ask the manager to make
    };

    InteractsManager() = default;

    void CreateInteracts(Mode mode);

    bool Draw(const ParameterCurrentValueGetter& getter, const CommonInfo& info,
              const ui::Graphics& graphics) override;
    MouseResult MouseClick(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                           const InputInfo& info, int clickCount) override;
    MouseResult MouseMove(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                          const InputInfo& info) override;
    MouseResult MouseLeave(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                           const InputInfo& info) override;
    MouseResult MouseDrag(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                          const InputInfo& info) override;
    // Every editor's list in order; duplicates stay.
    std::vector<int> GetMasterDescriptionIndexes() const override;

    // One record per editor; here each is a copy of the parent.
    virtual std::vector<CommonInfo> GetCommonInfos(const ParameterCurrentValueGetter& getter,
                                                   const CommonInfo& parent) const;
    virtual std::vector<InputInfo> GetInputInfos(const ParameterCurrentValueGetter& getter,
                                                 const InputInfo& parent) const;

    // The list position of the editor that captured the pen, hidden editors counted; -1 for none.
    int32_t GetCapturedIndex() const { return mCapturedIndex; }

protected:
    using Hover = MouseResult (InteractBase::*)(const ParameterCurrentValueGetter&, const ParameterValueSetter&,
                                                const InputInfo&);
    MouseResult VisitHover(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                           const InputInfo& info, Hover hover);

    std::list<UniquePtr<InteractBase>> mInteracts;
    int32_t mCapturedIndex = -1;
};

// The editors of the parameters that have interact info, stacked as panels of one column from
// y = 0 in description order, each as wide as the widest; a hidden panel takes no room.
class OverlayComponentsManager : public InteractsManager {
public:
    OverlayComponentsManager();

    std::vector<CommonInfo> GetCommonInfos(const ParameterCurrentValueGetter& getter,
                                           const CommonInfo& parent) const override;
    std::vector<InputInfo> GetInputInfos(const ParameterCurrentValueGetter& getter,
                                         const InputInfo& parent) const override;

private:
    template <typename Info>
    std::vector<Info> Stack(const ParameterCurrentValueGetter& getter, const Info& parent) const;

    int32_t mPanelWidth = 300;
    std::vector<int32_t> mPanelHeights;
};

}  // namespace tq
