#pragma once

#include "PluginBase/Parameters/ParameterDescription.h"

namespace tq {

class ParametersManagerBase;

// Finds descriptions of the manager's list by description index.
class ParameterDescriptionGetter {
public:
    explicit ParameterDescriptionGetter(const ParametersManagerBase& manager) : mManager(manager) {}

    // std::out_of_range for an index outside the list.
    const ParameterDescription& GetDesc(int index) const;
    // The same, and a tq::Exception when the parameter holds another value type.
    const ParameterDescription& GetDesc(int index, ParameterValueType expected) const;

    const ParametersManagerBase& GetManager() const { return mManager; }

protected:
    const ParametersManagerBase& mManager;
};

}  // namespace tq
