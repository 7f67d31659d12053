/*
 * Holds a colour gradient as keys ordered by position in a map. Each key carries a colour and a
 * key type. The text form is JSON with the keys as [position, key] pairs and optional interact
 * info, and the binary form is the same text. Evaluation blends the two keys around a position,
 * and Interpolate pairs keys by rank.
 */
#include "PluginBase/Parameters/Custom/Gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Parameters/Custom/CustomJson.h"

namespace tq {
namespace {

constexpr float kPi = 3.14159265358979323846f;

[[noreturn]] void ThrowNotArray(const nlohmann::json& value) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be array, but is ") + value.type_name(), &value);
}

float BlendFactor(Gradient::KeyType type, float t) {
    if (type == Gradient::Smooth) {
        return 0.3f * t + 0.7f * (0.5f - 0.5f * std::cos(kPi * t));
    }
    return t;
}

}  // namespace

// Writes the colour as three doubles and the type as an unsigned number.
void to_json(nlohmann::json& json, const Gradient::Key& key) {
    json = {{"color",
             {custom_json::WriteFloat(key.mColor.r), custom_json::WriteFloat(key.mColor.g),
              custom_json::WriteFloat(key.mColor.b)}},
            {"type", static_cast<uint32_t>(key.mType)}};
}

// The type is read as an unsigned 32-bit number. The colour must be an array whose first three
// elements are numbers that fit a float; a shorter array makes at() throw out_of_range.
void from_json(const nlohmann::json& json, Gradient::Key& key) {
    key.mType = Gradient::KeyType(custom_json::ReadU32(json.at("type")));
    const nlohmann::json& color = json.at("color");
    if (!color.is_array()) {
        ThrowNotArray(color);
    }
    key.mColor = {custom_json::ReadFloat(color.at(0)), custom_json::ReadFloat(color.at(1)),
                  custom_json::ReadFloat(color.at(2))};
}

// Starts with keys at positions 0 and 1, both of the given type.
Gradient::Gradient(KeyType type, glm::vec3 c0, glm::vec3 c1)
    : mKeys{{0.0f, Key{type, c0}}, {1.0f, Key{type, c1}}} {}

UniquePtr<CustomBase> Gradient::Clone() const { return MakeUnique<Gradient>(*this); }

// The other value must be a Gradient, since a failed dynamic_cast to a reference throws
// std::bad_cast.
UniquePtr<CustomBase> Gradient::Interpolate(const CustomBase& other, double t) const {
    auto result = MakeUnique<Gradient>();
    result->Interpolate(t, *this, dynamic_cast<const Gradient&>(other));
    return result;
}

bool Gradient::IsEqual(const CustomBase& other) const {
    return *this == dynamic_cast<const Gradient&>(other);
}

// Keys must sit at the same positions with colours within 1e-5 in every component; key types
// and the interact information take no part.
bool Gradient::operator==(const Gradient& other) const {
    if (mKeys.size() != other.mKeys.size()) {
        return false;
    }
    return std::all_of(mKeys.begin(), mKeys.end(), [&](const auto& key) {
        const auto found = other.mKeys.find(key.first);
        if (found == other.mKeys.end()) {
            return false;
        }
        const glm::vec3 difference = glm::abs(key.second.mColor - found->second.mColor);
        return difference.r <= 1e-5f && difference.g <= 1e-5f && difference.b <= 1e-5f;
    });
}

// Keys are written in ascending position. The stored interact info is text, parsed back here so
// that it is embedded as JSON rather than as a string.
std::string Gradient::ToString() const {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [position, key] : mKeys) {
        keys.push_back({custom_json::WriteFloat(position), key});
    }
    nlohmann::json text = nlohmann::json::object();
    if (!mInteractInfo.empty()) {
        text["interactInfo"] = nlohmann::json::parse(mInteractInfo);
    }
    text["keys"] = std::move(keys);
    return text.dump();
}

// The root must be an object with a "keys" array, and each pair must be an array. When two pairs
// share a position, emplace keeps the first. The keys are replaced only after every pair has
// parsed.
void Gradient::FromString(std::string_view text) {
    const nlohmann::json root = custom_json::Parse(text);
    if (root.is_object() && root.contains("interactInfo")) {
        mInteractInfo = root["interactInfo"].dump();
    } else {
        mInteractInfo.clear();
    }
    const nlohmann::json& pairs = root.at("keys");
    if (!pairs.is_array()) {
        ThrowNotArray(pairs);
    }
    std::map<float, Key> keys;
    for (const auto& pair : pairs) {
        if (!pair.is_array()) {
            ThrowNotArray(pair);
        }
        keys.emplace(custom_json::ReadFloat(pair.at(0)), pair.at(1).get<Key>());
    }
    mKeys = std::move(keys);
}

// Before the first key, or at or after the last, the edge key's colour is returned. Between keys,
// a Hold key keeps its colour. Otherwise colours blend: with keys at 0 and 1 and x=0.25, a linear
// key gives 0.75×first + 0.25×second. In the blended case *type is left untouched. An empty
// gradient gives black and reports Smooth.
glm::vec3 Gradient::GetValueAt(float x, KeyType* type) const {
    const auto report = [type](KeyType found) {
        if (type != nullptr) {
            *type = found;
        }
    };
    if (mKeys.empty()) {
        report(Smooth);
        return glm::vec3(0.0f);
    }
    const auto next = mKeys.upper_bound(x);
    // upper_bound finds the first key strictly after x, so an x exactly on the last key lands on
    // end and returns that key's colour.
    if (next == mKeys.begin() || next == mKeys.end()) {
        const Key& key = next == mKeys.begin() ? next->second : std::prev(next)->second;
        report(key.mType);
        return key.mColor;
    }
    const auto previous = std::prev(next);
    const Key& k0 = previous->second;
    if (k0.mType == Hold) {
        report(Hold);
        return k0.mColor;
    }
    const float t = BlendFactor(k0.mType, (x - previous->first) / (next->first - previous->first));
    return k0.mColor * (1.0f - t) + next->second.mColor * t;
}

// Writes n samples evenly spaced over 0 to 1 inclusive with alpha 1: n=5 samples 0, 0.25, 0.5,
// 0.75 and 1. With n=1 the single sample is at 0, and n≤0 writes nothing. out must hold n entries.
void Gradient::GetSamples(glm::vec4* out, int n) const {
    for (int i = 0; i < n; ++i) {
        const float position = n == 1 ? 0.0f : float(i) / float(n - 1);
        out[i] = glm::vec4(GetValueAt(position, nullptr), 1.0f);
    }
}

// Pairs keys by rank, and the shorter gradient repeats its last key. With a at 0 and 1, b at 0,
// 0.5 and 1, and t=0.5, the positions are 0, 0.75 and 1. Positions that coincide overwrite each
// other. Key types come from a. An empty side fades the other toward black, and the interact info
// is dropped.
void Gradient::Interpolate(double t, const Gradient& a, const Gradient& b) {
    const float tf = static_cast<float>(t);
    const float s = 1.0f - tf;
    mKeys.clear();
    mInteractInfo.clear();
    if (a.mKeys.empty() && b.mKeys.empty()) {
        return;
    }
    if (a.mKeys.empty()) {
        for (const auto& [x, key] : b.mKeys) {
            mKeys[x * s + x * tf] = Key{Smooth, key.mColor * tf};
        }
        return;
    }
    if (b.mKeys.empty()) {
        for (const auto& [x, key] : a.mKeys) {
            mKeys[x * s + x * tf] = Key{key.mType, key.mColor * s};
        }
        return;
    }
    auto ia = a.mKeys.begin();
    auto ib = b.mKeys.begin();
    const auto lastA = std::prev(a.mKeys.end());
    const auto lastB = std::prev(b.mKeys.end());
    while (ia != a.mKeys.end() || ib != b.mKeys.end()) {
        const auto ka = ia == a.mKeys.end() ? lastA : ia;
        const auto kb = ib == b.mKeys.end() ? lastB : ib;
        mKeys[ka->first * s + kb->first * tf] =
            Key{ka->second.mType, ka->second.mColor * s + kb->second.mColor * tf};
        if (ia != a.mKeys.end()) ++ia;
        if (ib != b.mKeys.end()) ++ib;
    }
}

// Called with null, it only returns the size. Otherwise out must hold that many bytes, and no
// terminator is written.
long Gradient::ToBin(void* out) const {
    const std::string text = ToString();
    if (out != nullptr) {
        std::memcpy(out, text.data(), text.size());
    }
    return static_cast<long>(text.size());
}

// A negative size is treated as zero, which gives an empty text.
void Gradient::FromBin(long size, const void* data) {
    FromString(std::string_view(static_cast<const char*>(data), static_cast<size_t>(std::max(size, 0L))));
}

}  // namespace tq
