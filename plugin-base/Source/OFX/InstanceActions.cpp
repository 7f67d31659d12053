// The instance actions of the plug-in object: create, destroy and instance-changed, and the
// instance's table of host handles.

#include <cstring>
#include <memory>

#include "OFX/CheckStatus.h"
#include "PluginBase/Parameters/OFX/ParameterValuesOFX.h"
#include "PluginBase/Parameters/OFX/ParametersInstanceDataOFX.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Parameters/SpatialValues.h"
#include "PluginBase/PluginBaseOFX.h"
#include "PluginBase/ThreadContext.h"

namespace tq {

namespace {

using InstanceData = ParametersInstanceDataOFX::InstanceData;

// A null string compares as empty, so it matches no non-empty expected value.
bool Equals(const char* text, const char* expected) { return std::strcmp(text ? text : "", expected) == 0; }

// The entry at a host index; std::out_of_range outside the table.
InstanceData& EntryAt(ParametersInstanceDataOFX& data, int32_t hostIndex) {
    // A negative index becomes a huge size_t, so it throws as well; for example, -1 converts to
    // SIZE_MAX and at() rejects it.
    return data.mInstanceData.at(static_cast<size_t>(hostIndex));
}

// Fetches the handles of one description into the table.
class HandleCollector {
public:
    // The param set and the output clip handle are fetched once here, the output clip straight
    // into the table, so either failing host call throws before any description is collected.
    HandleCollector(const PluginBaseOFX& plugin, ParametersInstanceDataOFX& data)
        : mPlugin(plugin),
          data(data),
          effect(Effect()),
          effectHost(plugin.GetEffectHost()),
          paramHost(plugin.GetParamHost()) {
        TQ_CHECK_STATUS(effectHost->getParamSet(effect, &paramSet),
                        "Failed to call effectHost->getParamSet(effect, &paramSet)");
        TQ_CHECK_STATUS(effectHost->clipGetHandle(effect, kOfxImageEffectOutputClipName, &data.mOutput, nullptr),
                        "Failed to call effectHost->clipGetHandle( effect, kOfxImageEffectOutputClipName, "
                        "&data->mOutput, nullptr)");
    }

    // Group markers have no host object and are skipped; every type not listed is fetched as an
    // ordinary parameter under its string id.
    void Collect(const ParameterDescription& desc) {
        switch (desc.mControlType) {
            case ControlType::SourceClip: CollectSource(desc); break;
            case ControlType::Clip: CollectClip(desc); break;
            case ControlType::GroupBegin:
            case ControlType::GroupEnd: break;
            case ControlType::Angle3D: CollectAngle3D(desc); break;
            case ControlType::Point3: CollectPoint3(desc); break;
            case ControlType::Camera3D: CollectCamera(desc); break;
            default: CollectParam(desc); break;
        }
    }

private:
    void CollectSource(const ParameterDescription& desc) {
        InstanceData& instanceData = EntryAt(data, desc.mParameterIndex);
        // The simple source clip is fetched by the standard source clip name, not by the
        // description's id, and its handle is also copied into mSourceClip.
        TQ_CHECK_STATUS(effectHost->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName,
                                                  &instanceData.mHandle.mClip, &instanceData.mPropertySet),
                        "Failed to call effectHost->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, "
                        "&instanceData.mHandle.mClip, &instanceData.mPropertySet)");
        data.mSourceClip = instanceData.mHandle.mClip;
    }

    void CollectClip(const ParameterDescription& desc) {
        InstanceData& instanceData = EntryAt(data, desc.mParameterIndex);
        // Other clips are looked up by the description's string id into the entry at its parameter
        // index.
        TQ_CHECK_STATUS(effectHost->clipGetHandle(effect, desc.mStrId.c_str(), &instanceData.mHandle.mClip,
                                                  &instanceData.mPropertySet),
                        "Failed to call effectHost->clipGetHandle(effect, desc.mStrId.c_str(), "
                        "&instanceData.mHandle.mClip, &instanceData.mPropertySet)");
    }

    void CollectParam(const ParameterDescription& desc) {
        InstanceData& instanceData = EntryAt(data, desc.mParameterIndex);
        // The parameter handle and its property set land in the entry at the description's own
        // index.
        TQ_CHECK_STATUS(paramHost->paramGetHandle(paramSet, desc.mStrId.c_str(), &instanceData.mHandle.mParam,
                                                  &instanceData.mPropertySet),
                        "Failed to call paramHost->paramGetHandle(paramSet, desc.mStrId.c_str(), "
                        "&instanceData.mHandle.mParam, &instanceData.mPropertySet)");
    }

    // The single 3-D parameter of an Angle3D or Point3.
    void CollectWhole(const ParameterDescription& desc) {
        InstanceData& instanceData = EntryAt(data, desc.mParameterIndex);
        TQ_CHECK_STATUS(paramHost->paramGetHandle(paramSet, desc.mStrId.c_str(), &instanceData.mHandle.mParam,
                                                  &instanceData.mPropertySet),
                        "Failed to call paramHost->paramGetHandle( paramSet, desc.mStrId.c_str(), "
                        "&instanceData.mHandle.mParam, &instanceData.mPropertySet)");
    }

    void CollectAngle3D(const ParameterDescription& desc) {
        const auto& settings = desc.GetSettings<ParameterAngle3DSettings>();
        // Config 0 fetches one 3-D parameter under the description's own id; config 1 fetches
        // three single parameters, each into the entry at its sub-description's index; any other
        // config fetches nothing.
        if (settings.mConfig == 0) {
            CollectWhole(desc);
        } else if (settings.mConfig == 1) {
            InstanceData& xInstanceData = EntryAt(data, settings.mXDesc.mParameterIndex);
            TQ_CHECK_STATUS(paramHost->paramGetHandle(paramSet, settings.mXDesc.mStrId.c_str(),
                                                      &xInstanceData.mHandle.mParam, &xInstanceData.mPropertySet),
                            "Failed to call paramHost->paramGetHandle( paramSet, settings.mXDesc.mStrId.c_str(), "
                            "&xInstanceData.mHandle.mParam, &xInstanceData.mPropertySet)");
            InstanceData& yInstanceData = EntryAt(data, settings.mYDesc.mParameterIndex);
            TQ_CHECK_STATUS(paramHost->paramGetHandle(paramSet, settings.mYDesc.mStrId.c_str(),
                                                      &yInstanceData.mHandle.mParam, &yInstanceData.mPropertySet),
                            "Failed to call paramHost->paramGetHandle( paramSet, settings.mYDesc.mStrId.c_str(), "
                            "&yInstanceData.mHandle.mParam, &yInstanceData.mPropertySet)");
            InstanceData& zInstanceData = EntryAt(data, settings.mZDesc.mParameterIndex);
            TQ_CHECK_STATUS(paramHost->paramGetHandle(paramSet, settings.mZDesc.mStrId.c_str(),
                                                      &zInstanceData.mHandle.mParam, &zInstanceData.mPropertySet),
                            "Failed to call paramHost->paramGetHandle( paramSet, settings.mZDesc.mStrId.c_str(), "
                            "&zInstanceData.mHandle.mParam, &zInstanceData.mPropertySet)");
        }
    }

    void CollectPoint3(const ParameterDescription& desc) {
        const auto& settings = desc.GetSettings<ParameterPoint3Settings>();
        // As with angles, config 0 is one 3-D parameter, while config 1 splits into an XY
        // parameter and a Z parameter; other configs fetch nothing.
        if (settings.mConfig == 0) {
            CollectWhole(desc);
        } else if (settings.mConfig == 1) {
            InstanceData& xyInstanceData = EntryAt(data, settings.mXYDesc.mParameterIndex);
            TQ_CHECK_STATUS(paramHost->paramGetHandle(paramSet, settings.mXYDesc.mStrId.c_str(),
                                                      &xyInstanceData.mHandle.mParam, &xyInstanceData.mPropertySet),
                            "Failed to call paramHost->paramGetHandle( paramSet, settings.mXYDesc.mStrId.c_str(), "
                            "&xyInstanceData.mHandle.mParam, &xyInstanceData.mPropertySet)");
            InstanceData& zInstanceData = EntryAt(data, settings.mZDesc.mParameterIndex);
            TQ_CHECK_STATUS(paramHost->paramGetHandle(paramSet, settings.mZDesc.mStrId.c_str(),
                                                      &zInstanceData.mHandle.mParam, &zInstanceData.mPropertySet),
                            "Failed to call paramHost->paramGetHandle( paramSet, settings.mZDesc.mStrId.c_str(), "
                            "&zInstanceData.mHandle.mParam, &zInstanceData.mPropertySet)");
        }
    }

    // Cameras exist only on Nuke, named by their labels.
    void CollectCamera(const ParameterDescription& desc) {
        const NukeOfxCameraSuiteV1* mNukeOfxCameraSuite = mPlugin.GetNukeOfxCameraSuite();
        // A non-Nuke host, or one without the camera suite, leaves the entry empty without an
        // error.
        if (mPlugin.GetHostDescription().mHostKind != HostKind::Nuke || !mNukeOfxCameraSuite) {
            return;
        }
        InstanceData& instanceData = EntryAt(data, desc.mParameterIndex);
        TQ_CHECK_STATUS(mNukeOfxCameraSuite->cameraGetHandle(Effect(), desc.mLabel.c_str(),
                                                             &instanceData.mHandle.mCamera, &instanceData.mPropertySet),
                        "Failed to call mNukeOfxCameraSuite->cameraGetHandle( Effect(), desc.mLabel.c_str(), "
                        "&instanceData.mHandle.mCamera, &instanceData.mPropertySet)");
        // Only the first camera collected is also stored as the table-wide camera handle and
        // property set; later cameras fill only their own entries.
        if (!data.mCameraHandle) {
            data.mCameraHandle = instanceData.mHandle.mCamera;
            data.mCameraPropertySet = instanceData.mPropertySet;
        }
    }

    const PluginBaseOFX& mPlugin;
    ParametersInstanceDataOFX& data;
    OfxImageEffectHandle effect;
    const OfxImageEffectSuiteV1* effectHost;
    const OfxParameterSuiteV1* paramHost;
    // Set by the constructor and used by every parameter lookup.
    OfxParamSetHandle paramSet = nullptr;
};

// Throws with the host's status when the effect's property set cannot be read.
OfxPropertySetHandle EffectProperties(const PluginBaseOFX& plugin) {
    OfxPropertySetHandle effectProps = nullptr;
    TQ_CHECK_STATUS(plugin.GetEffectHost()->getPropertySet(Effect(), &effectProps),
                    "Failed to call mEffectHost->getPropertySet(tq::Effect(), &effectProps)");
    return effectProps;
}

// Returns whatever pointer the host holds, null included; only a failed read throws.
PluginBaseOFX::EffectInstanceData* ReadInstanceRecord(const PluginBaseOFX& plugin, OfxPropertySetHandle effectProps) {
    PluginBaseOFX::EffectInstanceData* data = nullptr;
    TQ_CHECK_STATUS(plugin.GetPropHost()->propGetPointer(effectProps, kOfxPropInstanceData, 0,
                                                         reinterpret_cast<void**>(&data)),
                    "Failed to call mPropHost->propGetPointer( effectProps, kOfxPropInstanceData, 0, "
                    "reinterpret_cast<void**>(&data))");
    return data;
}

}  // namespace

// The table is sized to the manager's parameter count before collecting, so every index a
// description carries must be below that count or EntryAt throws; descriptions with index -1, or
// with a control type ordered after Custom, are skipped.
UniquePtr<ParametersInstanceDataOFX> PluginBaseOFX::MakeParametersInstanceData() const {
    const ParametersManagerBase& manager = GetParametersManagerBase();
    auto data = MakeUnique<ParametersInstanceDataOFX>();
    data->mInstanceData.resize(static_cast<size_t>(manager.GetParameterCount()));
    HandleCollector collector(*this, *data);
    for (const ParameterDescription& desc : manager.GetDescriptions()) {
        if (desc.mParameterIndex != -1 && desc.mControlType <= ControlType::Custom) {
            collector.Collect(desc);
        }
    }
    return data;
}

// The record is the host's only from the moment it is stored until destroy; a failure after
// storing frees it and clears the property, so no later action finds freed memory.
void PluginBaseOFX::CreateInstance() {
    // The unique_ptr owns the record until release at the end, so a throw anywhere before then
    // frees it.
    auto record = std::make_unique<EffectInstanceData>();
    // Handles are collected before the record is stored, so a failure here never leaves a pointer
    // with the host.
    record->mParametersData = MakeParametersInstanceData();
    OfxPropertySetHandle effectProps = nullptr;
    TQ_CHECK_STATUS(GetEffectHost()->getPropertySet(Effect(), &effectProps),
                    "Failed to call GetEffectHost()->getPropertySet(tq::Effect(), &effectProps)");
    void* instanceData = record.get();
    // If this store fails, the throw frees the record through the unique_ptr, and the host never
    // held it.
    TQ_CHECK_STATUS(GetPropHost()->propSetPointer(effectProps, kOfxPropInstanceData, 0, instanceData),
                    "Failed to call GetPropHost()->propSetPointer( effectProps, kOfxPropInstanceData, 0, "
                    "instanceData)");
    try {
        SpatialValues spatial;
        // The first UI update is built from a SpatialValues with mode 1 and the record's own
        // table, without MakeSceneSpatialValues or GetParametersInstanceDataOFX.
        spatial.mMode = 1;
        ParametersInstanceDataOFX& parameters = *record->mParametersData;
        const ParameterCurrentValueGetterOFX getter(GetParametersManagerBase(), spatial, parameters);
        ParameterPropertiesOFX properties(GetParametersManagerBase(), parameters);
        GetParametersManagerBase().UpdateUI(getter, properties);
    } catch (...) {
        // The pointer is cleared before the rethrow, and the unique_ptr frees the record only
        // afterwards, as the stack unwinds.
        GetPropHost()->propSetPointer(effectProps, kOfxPropInstanceData, 0, nullptr);
        throw;
    }
    // release gives up ownership without freeing; DestroyInstance later adopts the same pointer
    // back.
    record.release();
}

void PluginBaseOFX::DestroyInstance() {
    OfxPropertySetHandle effectProps = EffectProperties(*this);
    // A failed read throws before anything is adopted; once adopted, the record and the parameters
    // table it owns are freed when this function returns, whatever the host answers to the clear
    // below.
    std::unique_ptr<EffectInstanceData> data(ReadInstanceRecord(*this, effectProps));
    if (data) {
        // A late action must find no record rather than freed memory; the host's answer changes nothing.
        GetPropHost()->propSetPointer(effectProps, kOfxPropInstanceData, 0, nullptr);
    }
}

PluginBaseOFX::EffectInstanceData& PluginBaseOFX::GetInstanceDataInternal() const {
    // A failed property read and a null record both throw, so callers never receive a null record.
    EffectInstanceData* data = ReadInstanceRecord(*this, EffectProperties(*this));
    if (!data) {
        TQ_THROW(kOfxStatErrMissingHostFeature, "Failed to get the internal data.");
    }
    return *data;
}

ParametersInstanceDataOFX& PluginBaseOFX::GetParametersInstanceDataOFX() const {
    EffectInstanceData& data = GetInstanceDataInternal();
    // A record without a parameters table throws the same missing-feature status.
    if (!data.mParametersData) {
        TQ_THROW(kOfxStatErrMissingHostFeature, "Failed to get the parameters data.");
    }
    return *data.mParametersData;
}

// Returns true only for a user edit of a parameter whose name the manager knows; the UI is
// refreshed for every user-edited parameter before the name is looked up, so the refresh happens
// even when false is returned.
bool PluginBaseOFX::InstanceChanged() {
    const OfxPropertySuiteV1* propHost = GetPropHost();
    char* changeReason = nullptr;
    TQ_CHECK_STATUS(propHost->propGetString(InArgs(), kOfxPropChangeReason, 0, &changeReason),
                    "Failed to call GetPropHost()->propGetString( tq::InArgs(), kOfxPropChangeReason, 0, "
                    "&changeReason)");
    // Only user edits go on; the OpenFX reasons for plug-in edits and time changes return false
    // here.
    if (!Equals(changeReason, kOfxChangeUserEdited)) {
        return false;
    }
    char* typeChanged = nullptr;
    TQ_CHECK_STATUS(propHost->propGetString(InArgs(), kOfxPropType, 0, &typeChanged),
                    "Failed to call GetPropHost()->propGetString( tq::InArgs(), kOfxPropType, 0, &typeChanged)");
    // A clip can also be user-edited, so the type check keeps only parameters.
    if (!Equals(typeChanged, kOfxTypeParameter)) {
        return false;
    }
    char* propName = nullptr;
    TQ_CHECK_STATUS(propHost->propGetString(InArgs(), kOfxPropName, 0, &propName),
                    "Failed to call GetPropHost()->propGetString( tq::InArgs(), kOfxPropName, 0, &propName)");
    ParametersManagerBase& manager = GetParametersManagerBase();
    ParametersInstanceDataOFX& parameters = GetParametersInstanceDataOFX();
    // The scene values are built once and shared by the getter and the setter, so the project
    // extent is read once per change.
    const SpatialValues spatial = MakeSceneSpatialValues();
    const ParameterCurrentValueGetterOFX getter(manager, spatial, parameters);
    ParameterPropertiesOFX properties(manager, parameters);
    manager.UpdateUI(getter, properties);
    const ParameterValueSetterOFX setter(manager, spatial, parameters);
    // A name the description does not hold is not ours to handle.
    const ParameterDescription* changed = manager.GetDescriptionByStrId(propName ? propName : "");
    if (!changed) {
        return false;
    }
    // The manager is given the description index, not the parameter index, along with the getter
    // and the setter for reading and writing values.
    manager.ParameterChanged(getter, setter, changed->mDescriptionIndex);
    return true;
}

}  // namespace tq
