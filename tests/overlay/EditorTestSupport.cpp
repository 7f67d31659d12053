/*
 * Builds the shared fixture for the editor tests. A manager is loaded from the editors fixture,
 * and a fresh host is bound to it through getter, setter and properties fakes. Helpers make panel
 * and pen records and read or replace a parameter's stored text.
 */
#include "EditorTestSupport.h"

namespace overlay_test {

// Members initialise in declaration order, which puts mManager and mHost ahead of the fakes that
// take them by reference.
EditorTest::EditorTest()
    : mManager(params_test::LoadManager(tq::HostKind::Generic, params_test::ReadFixture("editors.json"))),
      mHost(params_test::MakeFreshHost(*mManager)),
      mGetter(*mManager, {}, mHost),
      mSetter(*mManager, params_test::NoSpatialAccess(), mHost),
      mProperties(*mManager, mHost) {}

// The panel is always 300 wide at the origin; scale and y direction are read from mScale and mYUp
// at call time, so tests change those fields first.
tq::InteractBase::CommonInfo EditorTest::Panel(float height) const {
    return {tq::InteractBase::ContextType::Component, mScale, {0.0f, 0.0f, 300.0f, height}, mYUp};
}

tq::InteractBase::InputInfo EditorTest::Pen(float height, float x, float y, int modifiers) const {
    tq::InteractBase::InputInfo info;
    // Assigning through the CommonInfo base gives the pen record the same panel as Panel(height).
    static_cast<tq::InteractBase::CommonInfo&>(info) = Panel(height);
    info.mPenPosition = {x, y};
    info.mModifiers = modifiers;
    return info;
}

// std::exchange returns the recorded calls and leaves the list empty, so each check sees only
// calls since the last one.
std::vector<std::string> EditorTest::TakeCalls() { return std::exchange(mHost.calls, {}); }

// Maps a description index to its string id, then to the host's text for that id.
std::string EditorTest::Text(int index) const {
    return mHost.texts.at(mManager->GetDescriptions().at(size_t(index)).mStrId);
}

void EditorTest::SetText(int index, const std::string& text) {
    mHost.texts.at(mManager->GetDescriptions().at(size_t(index)).mStrId) = text;
}

}  // namespace overlay_test
