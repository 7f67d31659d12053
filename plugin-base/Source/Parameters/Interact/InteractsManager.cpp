/*
 * Keeps a list of overlay interacts and routes drawing and pen events to them. Global creators
 * come first, then, unless the mode is GlobalOnly, the descriptions that ask to be created here.
 * Draw walks the list front to back; clicks and hover events walk it back to front so the interact
 * drawn last answers first, and they stop at the first that handles the event. A click that asks
 * for capture stores that interact's position in mCapturedIndex, and MouseDrag later goes to that
 * interact alone. Every interact gets its own record from GetCommonInfos or GetInputInfos, which
 * here copy the parent and in OverlayComponentsManager stack panels from the top down.
 */
#include "PluginBase/Parameters/Interact/InteractsManager.h"

#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBase.h"

#include <algorithm>
#include <iterator>

namespace tq {

void InteractsManager::CreateInteracts(Mode mode) {
    ParametersManagerBase& manager = GetPluginBase().GetParametersManagerBase();
    for (const auto& creator : manager.GetGlobalInteractCreators()) {
        // Global interacts come first, so they are drawn first and answer pen events last.
        mInteracts.push_back(creator());
    }
    if (mode == Mode::GlobalOnly) {
        return;
    }
    for (const ParameterDescription& desc : manager.GetDescriptions()) {
        if (desc.mInteractInfo && desc.mInteractInfo->mCreateInInteractsManager) {
            mInteracts.push_back(desc.mInteractInfo->mCreator(desc.mDescriptionIndex));
        }
    }
}

bool InteractsManager::Draw(const ParameterCurrentValueGetter& getter, const CommonInfo& info,
                            const ui::Graphics& graphics) {
    // One record per interact, in the same order as mInteracts.
    const std::vector<CommonInfo> infos = GetCommonInfos(getter, info);
    bool drawn = false;
    auto record = infos.begin();
    for (const auto& interact : mInteracts) {
        if (interact->IsVisible(record->mContextType, getter)) {
            // The draw call comes before || so that every visible interact draws even after one
            // has already drawn.
            drawn = interact->Draw(getter, *record, graphics) || drawn;
        }
        ++record;
    }
    return drawn;
}

InteractBase::MouseResult InteractsManager::MouseClick(const ParameterCurrentValueGetter& getter,
                                                       const ParameterValueSetter& setter, const InputInfo& info,
                                                       int clickCount) {
    const std::vector<InputInfo> infos = GetInputInfos(getter, info);
    MouseResult result;
    // Counts down alongside the reverse walk so each interact is paired with its own record.
    int32_t position = static_cast<int32_t>(mInteracts.size());
    for (auto interact = mInteracts.rbegin(); interact != mInteracts.rend(); ++interact) {
        const InputInfo& record = infos[static_cast<size_t>(--position)];
        if (!(*interact)->IsVisible(record.mContextType, getter)) {
            continue;
        }
        const MouseResult answer = (*interact)->MouseClick(getter, setter, record, clickCount);
        result.mRedraw = result.mRedraw || answer.mRedraw;
        // A later capture replaces an earlier one, so the last interact that asks for capture
        // before the walk stops keeps it.
        if (answer.mCapture) {
            mCapturedIndex = position;
            result.mCapture = true;
        }
        // Once an interact handles the click, the ones beneath never see it.
        if (answer.mHandled) {
            result.mHandled = true;
            break;
        }
    }
    return result;
}

InteractBase::MouseResult InteractsManager::VisitHover(const ParameterCurrentValueGetter& getter,
                                                       const ParameterValueSetter& setter, const InputInfo& info,
                                                       Hover hover) {
    const std::vector<InputInfo> infos = GetInputInfos(getter, info);
    MouseResult result;
    auto record = infos.rbegin();
    for (auto interact = mInteracts.rbegin(); interact != mInteracts.rend(); ++interact, ++record) {
        if (!(*interact)->IsVisible(record->mContextType, getter)) {
            continue;
        }
        // Calls the hover method given by the member pointer, so MouseMove and MouseLeave share
        // one walk.
        const MouseResult answer = ((**interact).*hover)(getter, setter, *record);
        result.mRedraw = result.mRedraw || answer.mRedraw;
        if (answer.mHandled) {
            result.mHandled = true;
            break;
        }
    }
    return result;
}

InteractBase::MouseResult InteractsManager::MouseMove(const ParameterCurrentValueGetter& getter,
                                                      const ParameterValueSetter& setter, const InputInfo& info) {
    return VisitHover(getter, setter, info, &InteractBase::MouseMove);
}

InteractBase::MouseResult InteractsManager::MouseLeave(const ParameterCurrentValueGetter& getter,
                                                       const ParameterValueSetter& setter, const InputInfo& info) {
    return VisitHover(getter, setter, info, &InteractBase::MouseLeave);
}

InteractBase::MouseResult InteractsManager::MouseDrag(const ParameterCurrentValueGetter& getter,
                                                      const ParameterValueSetter& setter, const InputInfo& info) {
    // With no capture, or a stale index, the drag goes nowhere.
    if (mCapturedIndex < 0 || static_cast<size_t>(mCapturedIndex) >= mInteracts.size()) {
        return {};
    }
    const std::vector<InputInfo> infos = GetInputInfos(getter, info);
    const InputInfo& record = infos[static_cast<size_t>(mCapturedIndex)];
    InteractBase& captor = **std::next(mInteracts.begin(), mCapturedIndex);
    // A captor that has since been hidden gets no drag.
    if (!captor.IsVisible(record.mContextType, getter)) {
        return {};
    }
    MouseResult result = captor.MouseDrag(getter, setter, record);
    // A drag result never renews the capture.
    result.mCapture = false;
    return result;
}

std::vector<int> InteractsManager::GetMasterDescriptionIndexes() const {
    std::vector<int> indexes;
    for (const auto& interact : mInteracts) {
        // Indexes are joined in list order and duplicates are kept.
        const std::vector<int> own = interact->GetMasterDescriptionIndexes();
        indexes.insert(indexes.end(), own.begin(), own.end());
    }
    return indexes;
}

std::vector<InteractBase::CommonInfo> InteractsManager::GetCommonInfos(const ParameterCurrentValueGetter&,
                                                                       const CommonInfo& parent) const {
    // Every interact sees the parent record unchanged.
    return std::vector<CommonInfo>(mInteracts.size(), parent);
}

std::vector<InteractBase::InputInfo> InteractsManager::GetInputInfos(const ParameterCurrentValueGetter&,
                                                                     const InputInfo& parent) const {
    return std::vector<InputInfo>(mInteracts.size(), parent);
}

OverlayComponentsManager::OverlayComponentsManager() {
    // Takes one interact for every description with interact info, whether or not it asks to be
    // created in InteractsManager, along with its panel height.
    for (const ParameterDescription& desc : GetPluginBase().GetParametersManagerBase().GetDescriptions()) {
        if (!desc.mInteractInfo) {
            continue;
        }
        // The panel width is the widest any description asks for.
        mPanelWidth = std::max(mPanelWidth, desc.mInteractInfo->mWidth);
        mInteracts.push_back(desc.mInteractInfo->mCreator(desc.mDescriptionIndex));
        mPanelHeights.push_back(desc.mInteractInfo->mHeight);
    }
}

template <typename Info>
std::vector<Info> OverlayComponentsManager::Stack(const ParameterCurrentValueGetter& getter,
                                                  const Info& parent) const {
    std::vector<Info> infos;
    infos.reserve(mInteracts.size());
    float y = 0.0f;
    auto height = mPanelHeights.begin();
    for (const auto& interact : mInteracts) {
        Info& record = infos.emplace_back(parent);
        // Every panel is a Component record, which is the only context RampInteract draws and
        // answers in.
        record.mContextType = ContextType::Component;
        // A hidden interact gets a height of 0, so the next panel moves up into its place; heights
        // 100, 80 and 60 with the second hidden give rows at y 0, 100 and 100.
        const float h = interact->IsVisible(ContextType::Component, getter) ? static_cast<float>(*height) : 0.0f;
        record.mRect = {0.0f, y, static_cast<float>(mPanelWidth), h};
        y += h;
        ++height;
    }
    return infos;
}

std::vector<InteractBase::CommonInfo> OverlayComponentsManager::GetCommonInfos(
    const ParameterCurrentValueGetter& getter, const CommonInfo& parent) const {
    return Stack(getter, parent);
}

std::vector<InteractBase::InputInfo> OverlayComponentsManager::GetInputInfos(
    const ParameterCurrentValueGetter& getter, const InputInfo& parent) const {
    return Stack(getter, parent);
}

}  // namespace tq
