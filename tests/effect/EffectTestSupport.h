#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Parameter/PackLayout.h"
#include "PluginBase/PluginState.h"
#include "PluginBase/ThreadContext.h"
#include "ofxhost/Host.h"

// Helpers of the effect's tests: the real effect attached in process to our host, hand-built
// packed structures of the ten model slots, and splat files.
namespace effecttest {

// A fresh folder for the running test, in the build tree.
std::filesystem::path TestFolder();

// The real effect loaded by our host of that kind, one instance made and its action context
// pushed for the object's life.
class AttachedEffect {
public:
    explicit AttachedEffect(ofxhost::HostKind kind, ofxhost::HostProfile profile);
    explicit AttachedEffect(ofxhost::HostKind kind = ofxhost::HostKind::Generic)
        : AttachedEffect(kind, ofxhost::HostProfile::For(kind)) {}
    ~AttachedEffect();

    ofxhost::Host& Host() { return mHost; }
    ofxhost::Effect* Instance() { return mInstance; }
    // The progress calls since the last clear, as "start Label Id", "update 0.25" and "end".
    std::vector<std::string> Progress() const;
    // Unloads and loads the effect again (a fresh model cache), keeping the instance's context.
    void Reload();

private:
    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
    std::optional<tq::ThreadContextGuard> mGuard;
};

// The packed "ModelConstants1..10" and "ModelCpp1..10" structures the model loading reads,
// with every model shown and placed at the identity (scale 1, uniform). Offsets are those of
// PackLayout::ModelCpp.
class PackedModels {
public:
    static constexpr size_t kStructSize = 256;

    PackedModels();

    void SetShown(int model, bool shown);
    void SetFloat(int model, size_t offset, float value);
    void SetVec3(int model, size_t offset, const glm::vec3& value);
    void SetInt(int model, size_t offset, int32_t value);
    // Read view; valid while this object lives and is not copied.
    const tq::PackedParameters& Packed();

private:
    std::array<std::array<uint8_t, kStructSize>, 10> mConstants{};
    std::array<std::array<uint8_t, kStructSize>, 10> mCpp{};
    std::vector<std::string> mNames;
    std::unique_ptr<tq::PackedParameters> mPacked;
};

// A draw-state JSON naming the paths of models 1, 2, ... (empty for unset slots).
nlohmann::json DrawState(const std::vector<std::string>& paths);

// A small valid splat file (random splats of the degree).
void WriteSplats(const std::filesystem::path& path, uint64_t count = 16, uint32_t degree = 0, uint64_t seed = 1);

}  // namespace effecttest
