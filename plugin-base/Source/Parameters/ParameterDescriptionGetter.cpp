/*
 * Resolves description indices to descriptions of the manager, optionally checking that the value
 * type matches before returning.
 */
#include "PluginBase/Parameters/ParameterDescriptionGetter.h"

#include "PluginBase/Parameters/ParametersManagerBase.h"

namespace tq {

const ParameterDescription& ParameterDescriptionGetter::GetDesc(int index) const {
    // at() throws for any index outside the description list, negative ones included.
    return mManager.GetDescriptions().at(static_cast<size_t>(index));
}

const ParameterDescription& ParameterDescriptionGetter::GetDesc(int index,
                                                                ParameterValueType expected) const {
    // The check throws on a value-type mismatch, so a caller never gets a description of the wrong
    // type.
    const ParameterDescription& desc = GetDesc(index);
    desc.CheckValueType(expected);
    return desc;
}

}  // namespace tq
