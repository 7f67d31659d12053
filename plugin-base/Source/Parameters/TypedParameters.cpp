/*
 * Gives typed parameters their value access. Each reads through a current-value getter or, for a
 * given time, a temporal getter; the getter must have been attached, or the read throws. Enum and
 * custom-string parameters cache their current value after the first read. The Parameter template
 * is explicitly instantiated here for the listed value types.
 */
#include "PluginBase/Parameters/TypedParameters.h"

#include "PluginBase/Exception.h"

namespace tq {

const ParameterCurrentValueGetter& ParameterBase::GetCurrentValueGetter() const {
    if (!mCurrentValueGetter) {
        TQ_THROW(1, "Failed to get the current value getter.");
    }
    return *mCurrentValueGetter;
}

const ParameterTemporalValueGetter& ParameterBase::GetTemporalValueGetter() const {
    if (!mTemporalValueGetter) {
        TQ_THROW(1, "Failed to get the temporal value getter.");
    }
    return *mTemporalValueGetter;
}

int32_t EnumParameterBase::GetValue() {
    if (!mCached) {
        mValue = GetCurrentValueGetter().GetEnumValue(mIndex);
        mCached = true;
    }
    return mValue;
}

// Timed reads go to the getter on every call and are never cached.
int32_t EnumParameterBase::GetValue(const double& time) const {
    return GetTemporalValueGetter().GetEnumValue(mIndex, time);
}

const std::string& CustomParameterBase::GetValue() {
    if (!mCached) {
        mValue = GetCurrentValueGetter().GetCustomString(mIndex);
        mCached = true;
    }
    return mValue;
}

std::string CustomParameterBase::GetValue(const double& time) const {
    return GetTemporalValueGetter().GetCustomString(mIndex, time);
}

template class Parameter<int>;
template class Parameter<double>;
template class Parameter<float>;
template class Parameter<bool>;
template class Parameter<glm::vec2>;
template class Parameter<glm::vec3>;
template class Parameter<std::filesystem::path>;

}  // namespace tq
