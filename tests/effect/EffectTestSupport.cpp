/*
 * Builds the fixtures the effect tests share. AttachedEffect takes the host through loading and
 * description in the general context to one instance, then holds a thread-context guard on that
 * instance until its destructor undoes these steps in reverse order. PackedModels owns twenty
 * 256-byte buffers, one ModelConstants and one ModelCpp per model. Its setters edit those buffers
 * in place, and Packed() wraps them afresh on each call. DrawState turns a list of paths into the
 * Model1..Model10 JSON entries the loading reads.
 */
#include "EffectTestSupport.h"

#include <fmt/format.h>

#include "PluginBase/EntryPoint.h"
#include "desktop/Alert.h"

namespace effecttest {

AttachedEffect::AttachedEffect(ofxhost::HostKind kind, ofxhost::HostProfile profile) : mHost(kind, std::move(profile)) {
    desktop::SetAlertRecorder([](std::string_view, std::string_view) {});
    mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    EXPECT_EQ(mHost.Load(), kOfxStatOK);
    EXPECT_EQ(mHost.Describe(), kOfxStatOK);
    EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
    EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance), kOfxStatOK);
    // The guard is built from the instance's handle, so it can only be emplaced after
    // CreateInstance has filled mInstance.
    mGuard.emplace(mInstance->Handle(), nullptr, nullptr);
    mHost.ClearLogs();
}

AttachedEffect::~AttachedEffect() {
    // The guard is dropped before the instance is destroyed, so the pushed context never outlives
    // its handle.
    mGuard.reset();
    mHost.DestroyInstance(*mInstance);
    mHost.Unload();
    desktop::SetAlertRecorder({});
}

void AttachedEffect::Reload() {
    EXPECT_EQ(mHost.Unload(), kOfxStatOK);
    EXPECT_EQ(mHost.Load(), kOfxStatOK);
    mHost.ClearLogs();
}

std::vector<std::string> AttachedEffect::Progress() const {
    std::vector<std::string> calls;
    for (const auto& record : mHost.Progress()) {
        // A start record prints its label and id. An update record prints its value with {:g}, so
        // 1/3 becomes 0.333333 and 1.0 becomes 1. Any other record prints only its call name.
        if (record.mCall == "start") {
            calls.push_back("start " + record.mLabel + " " + record.mId);
        } else if (record.mCall == "update") {
            calls.push_back(fmt::format("update {:g}", record.mValue));
        } else {
            calls.push_back(record.mCall);
        }
    }
    return calls;
}

PackedModels::PackedModels() {
    for (int model = 1; model <= 10; ++model) {
        SetShown(model, true);
        SetFloat(model, PackLayout::ModelCpp::align_scale, 1.0f);
        SetFloat(model, PackLayout::ModelCpp::transform_scale, 1.0f);
        SetInt(model, PackLayout::ModelCpp::transform_uniformScale, 1);
        SetVec3(model, PackLayout::ModelCpp::transform_xScale, glm::vec3(1.0f));
    }
}

void PackedModels::SetShown(int model, bool shown) {
    const int32_t value = shown ? 1 : 0;
    // The shown flag is an int32 at byte 64 of the ModelConstants struct, not in ModelCpp.
    std::memcpy(mConstants[model - 1].data() + 64, &value, 4);
}

void PackedModels::SetFloat(int model, size_t offset, float value) {
    std::memcpy(mCpp[model - 1].data() + offset, &value, 4);
}

void PackedModels::SetVec3(int model, size_t offset, const glm::vec3& value) {
    std::memcpy(mCpp[model - 1].data() + offset, &value, 12);
}

void PackedModels::SetInt(int model, size_t offset, int32_t value) {
    std::memcpy(mCpp[model - 1].data() + offset, &value, 4);
}

const tq::PackedParameters& PackedModels::Packed() {
    mNames.clear();
    // The 20 reserved slots are two names per model. They keep earlier strings from moving while
    // later names are appended after AddStruct has been given them.
    mNames.reserve(20);
    // The new object replaces the last, so a reference returned by an earlier call no longer
    // refers to a live object.
    mPacked = std::make_unique<tq::PackedParameters>(tq::PluginStatePart{});
    for (int model = 1; model <= 10; ++model) {
        mNames.push_back(fmt::format("ModelConstants{}", model));
        mPacked->AddStruct(mNames.back(), {mConstants[model - 1].data(), kStructSize});
        mNames.push_back(fmt::format("ModelCpp{}", model));
        mPacked->AddStruct(mNames.back(), {mCpp[model - 1].data(), kStructSize});
    }
    return *mPacked;
}

nlohmann::json DrawState(const std::vector<std::string>& paths) {
    nlohmann::json state = nlohmann::json::object();
    for (int model = 1; model <= 10; ++model) {
        // Paths past the tenth are ignored, and missing slots get an empty string, which becomes
        // an empty byte array. For example, {"a"} gives Model1 = [97] and Model2..10 = [].
        const std::string path = model <= static_cast<int>(paths.size()) ? paths[model - 1] : "";
        state[fmt::format("Model{}", model)] = std::vector<uint8_t>(path.begin(), path.end());
    }
    return state;
}

}  // namespace effecttest
