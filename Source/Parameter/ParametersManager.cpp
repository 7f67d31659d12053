#include "Parameter/ParametersManager.h"

#include "Parameter/GeneratedParameters.h"
#include "Parameter/UpdateParametersUI.h"

void ParametersManager::UpdateUI(const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties) {
    ParametersManagerBase::UpdateUI(getter, properties);
    UpdateParametersUI(getter, properties);
}

std::string ParametersManager::GetJsonDescription() const { return GetParametersJsonDescription(); }
