#pragma once

#include "PluginBase/Parameters/ParameterValueGetters.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <filesystem>
#include <string>

namespace tq {

// A handle of the generated parameter view: a description index and the getters to read with.
// Neither getter is owned.
class ParameterBase {
public:
    int32_t mIndex = 0;
    bool mCached = false;
    const ParameterCurrentValueGetter* mCurrentValueGetter = nullptr;
    const ParameterTemporalValueGetter* mTemporalValueGetter = nullptr;

    const ParameterCurrentValueGetter& GetCurrentValueGetter() const;
    const ParameterTemporalValueGetter& GetTemporalValueGetter() const;
};

// Reads once through the current getter and keeps the value; timed reads are never cached.
template <typename T>
class Parameter : public ParameterBase {
public:
    T Get() {
        if (!mCached) {
            mValue = Read(GetCurrentValueGetter());
            mCached = true;
        }
        return mValue;
    }

    T Get(const double& time) const { return Read(GetTemporalValueGetter(), time); }

private:
    template <typename Getter, typename... Time>
    T Read(const Getter& getter, const Time&... time) const {
        if constexpr (std::is_same_v<T, int>) {
            return getter.GetInt(mIndex, time...);
        } else if constexpr (std::is_same_v<T, double>) {
            return getter.GetDouble(mIndex, time...);
        } else if constexpr (std::is_same_v<T, float>) {
            return getter.GetFloat(mIndex, time...);
        } else if constexpr (std::is_same_v<T, bool>) {
            return getter.GetBool(mIndex, time...);
        } else if constexpr (std::is_same_v<T, glm::vec2>) {
            return getter.GetVec2(mIndex, time...);
        } else if constexpr (std::is_same_v<T, glm::vec3>) {
            return getter.GetVec3(mIndex, time...);
        } else {
            static_assert(std::is_same_v<T, std::filesystem::path>, "no getter for this type");
            return getter.GetFilePath(mIndex, time...);
        }
    }

    T mValue{};
};

class EnumParameterBase : public ParameterBase {
public:
    int32_t GetValue();
    int32_t GetValue(const double& time) const;

private:
    int32_t mValue = 0;
};

class CustomParameterBase : public ParameterBase {
public:
    // The reference stays valid while the handle lives.
    const std::string& GetValue();
    std::string GetValue(const double& time) const;

private:
    std::string mValue;
};

}  // namespace tq
