/*
 * Translates the plugin's parameter descriptions into OpenFX host definitions: each Define* call
 * turns one ParameterDescription into a host parameter, clip or camera, then sets its label, hint,
 * default and range through the host's property suite. The constructor fetches the property,
 * parameter and image-effect suites, gets the effect's parameter set, creates one page and the
 * RGBA output clip, so it must run before any Define* call. Most parameter kinds go through
 * Define, which parents the parameter to the innermost open group on the mGroups stack and appends
 * it to the page at mIndexInPage, so call order fixes page order. A description whose
 * mParameterIndex is -1 is skipped.
 */
#include "PluginBase/Parameters/OFX/ParameterDefinerOFX.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "OFX/CheckStatus.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/ThreadContext.h"

namespace tq {

namespace {

// Sentinels for an unbounded float range. DefineFloatSlider compares each bound against them
// exactly.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kHighest = std::numeric_limits<double>::max();

// An index of -1 marks a description that gets no host object. Every Define* method below returns
// early on it, and DefineGroupEnd then leaves the group stack alone.
bool IsDefined(const ParameterDescription& desc) { return desc.mParameterIndex != -1; }

}  // namespace

// The ParameterProperties argument is unused. Construction already talks to the host: it takes the
// three suites from the plugin base, looks up the effect's parameter set and creates the page that
// every later parameter is appended to.
ParameterDefinerOFX::ParameterDefinerOFX(const ParametersManagerBase& manager,
                                         const ParameterProperties&, double spatialMultiplier)
    : mManager(manager),
      mPropHost(GetPluginBase().GetPropHost()),
      mParamHost(GetPluginBase().GetParamHost()),
      mEffectHost(GetPluginBase().GetEffectHost()),
      mSpatialMultiplier(spatialMultiplier) {
    TQ_CHECK_STATUS(mEffectHost->getParamSet(Effect(), &mParamSet),
                    "Failed to call mEffectHost->getParamSet(tq::Effect(), &mParamSet)");
    // mPageProps holds this page. Define and DefineCamera3D write each new name into its child
    // list.
    TQ_CHECK_STATUS(mParamHost->paramDefine(mParamSet, kOfxParamTypePage, "Main", &mPageProps),
                    "Failed to call mParamHost->paramDefine( mParamSet, kOfxParamTypePage, \"Main\", &mPageProps)");
    // The output clip is defined here, so it exists before any parameter or input clip is defined.
    DefineOutput();
}

// Defines the effect's output clip, limited to RGBA by SetClipComponents.
void ParameterDefinerOFX::DefineOutput() {
    OfxPropertySetHandle props = nullptr;
    TQ_CHECK_STATUS(mEffectHost->clipDefine(Effect(), kOfxImageEffectOutputClipName, &props),
                    "Failed to call mEffectHost->clipDefine( tq::Effect(), kOfxImageEffectOutputClipName, &props)");
    SetClipComponents(props);
}

// Only index 0 of the supported-components list is written, so RGBA is the only component the clip
// accepts.
void ParameterDefinerOFX::SetClipComponents(OfxPropertySetHandle props) {
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA),
                    "Failed to call mPropHost->propSetString(props, kOfxImageEffectPropSupportedComponents, 0, "
                    "kOfxImageComponentRGBA)");
}

// Parents the object to the innermost open group, which is the top of mGroups. With no open group,
// the object stays at top level.
void ParameterDefinerOFX::SetParent(OfxPropertySetHandle props) {
    if (!mGroups.empty()) {
        TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxParamPropParent, 0, mGroups.back().c_str()),
                        "Failed to call mPropHost->propSetString( props, kOfxParamPropParent, 0, "
                        "mGroups.back().c_str())");
    }
}

// Shared path for all typed parameters. It creates the parameter named by mStrId and sets its
// label, hint, optional script name and parent group. It then gives the parameter its page slot,
// applies flags and returns the property set so the caller can add a default and a range.
// mIndexInPage only increments, so the third parameter defined gets page child index 2.
OfxPropertySetHandle ParameterDefinerOFX::Define(const char* paramType, const ParameterDescription& desc) {
    OfxPropertySetHandle props = nullptr;
    TQ_CHECK_STATUS(mParamHost->paramDefine(mParamSet, paramType, desc.mStrId.c_str(), &props),
                    "Failed to call mParamHost->paramDefine( mParamSet, paramType, desc.mStrId.c_str(), &props)");
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxPropLabel, 0, desc.mLabel.c_str()),
                    "Failed to call mPropHost->propSetString(props, kOfxPropLabel, 0, desc.mLabel.c_str())");
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxParamPropHint, 0, desc.mHint.c_str()),
                    "Failed to call mPropHost->propSetString( props, kOfxParamPropHint, 0, desc.mHint.c_str())");
    if (!desc.mScriptName.empty()) {
        // A host that refuses script names still gets the parameter.
        mPropHost->propSetString(props, kOfxParamPropScriptName, 0, desc.mScriptName.c_str());
    }
    SetParent(props);
    TQ_CHECK_STATUS(mPropHost->propSetString(mPageProps, kOfxParamPropPageChild, mIndexInPage, desc.mStrId.c_str()),
                    "Failed to call mPropHost->propSetString( mPageProps, kOfxParamPropPageChild, mIndexInPage, "
                    "desc.mStrId.c_str())");
    ++mIndexInPage;
    ApplyFlags(props, desc);
    return props;
}

// Only NotAnimatable has an effect here. Other flags are read by individual Define* methods or not
// at all.
void ParameterDefinerOFX::ApplyFlags(OfxPropertySetHandle props, const ParameterDescription& desc) {
    for (const ParameterDefinitionFlag flag : desc.mFlags) {
        if (flag == ParameterDefinitionFlag::NotAnimatable) {
            TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropAnimates, 0, false),
                            "Failed to call mPropHost->propSetInt( props, kOfxParamPropAnimates, 0, false)");
        }
    }
}

// Defines the standard simple source clip, limited to RGBA. The description only decides whether
// the clip exists: its id and label are not used.
void ParameterDefinerOFX::DefineSource(const ParameterDescription& desc) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = nullptr;
    TQ_CHECK_STATUS(mEffectHost->clipDefine(Effect(), kOfxImageEffectSimpleSourceClipName, &props),
                    "Failed to call mEffectHost->clipDefine( tq::Effect(), kOfxImageEffectSimpleSourceClipName, "
                    "&props)");
    SetClipComponents(props);
}

// Defines an extra input clip named by mStrId, with the same RGBA limit as the output. It is
// marked optional, so the host does not require it to be connected.
void ParameterDefinerOFX::DefineClip(const ParameterDescription& desc) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = nullptr;
    TQ_CHECK_STATUS(mEffectHost->clipDefine(Effect(), desc.mStrId.c_str(), &props),
                    "Failed to call mEffectHost->clipDefine(tq::Effect(), desc.mStrId.c_str(), &props)");
    SetClipComponents(props);
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxPropLabel, 0, desc.mLabel.c_str()),
                    "Failed to call mPropHost->propSetString(props, kOfxPropLabel, 0, desc.mLabel.c_str())");
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxImageClipPropOptional, 0, 1),
                    "Failed to call mPropHost->propSetInt(props, kOfxImageClipPropOptional, 0, 1)");
}

void ParameterDefinerOFX::DefineGroupBegin(const ParameterDescription& desc) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeGroup, desc);
    // The group starts open only with ExpandedAtStart. Otherwise it is explicitly set closed.
    const bool expandedAtStart = desc.HasFlag(ParameterDefinitionFlag::ExpandedAtStart);
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropGroupOpen, 0, expandedAtStart ? 1 : 0),
                    "Failed to call mPropHost->propSetInt( props, kOfxParamPropGroupOpen, 0, expandedAtStart ? 1 : 0)");
    // The push comes after Define, so the group itself is parented to its enclosing group. Every
    // parameter defined before the matching DefineGroupEnd is parented to this one.
    mGroups.push_back(desc.mStrId);
}

// An end without an open group (an unbalanced description) is ignored.
void ParameterDefinerOFX::DefineGroupEnd(const ParameterDescription& desc) {
    // Pops only when the end's description is defined, so a begin and its end must agree. A
    // skipped begin pushed nothing, and its end must not pop the enclosing group.
    if (IsDefined(desc) && !mGroups.empty()) {
        mGroups.pop_back();
    }
}

void ParameterDefinerOFX::DefineIntSlider(const ParameterDescription& desc, int32_t validMin, int32_t validMax,
                                          int32_t displayMin, int32_t displayMax) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeInteger, desc);
    // The default comes from the manager's default-value getter by mDescriptionIndex, not from an
    // argument. The valid and display bounds go to the host unscaled.
    const int dflt = mManager.GetDefaultValuesGetter()->GetInt(desc.mDescriptionIndex);
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropDefault, 0, dflt),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropDefault, 0, dflt)");
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropMin, 0, validMin),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropMin, 0, validMin)");
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropMax, 0, validMax),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropMax, 0, validMax)");
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropDisplayMin, 0, displayMin),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropDisplayMin, 0, displayMin)");
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropDisplayMax, 0, displayMax),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropDisplayMax, 0, displayMax)");
}

// The "extra" JSON may name the host's double type under "ofxType".
void ParameterDefinerOFX::SetParameterType(OfxPropertySetHandle props, const ParameterDescription& desc) {
    if (desc.mExtra.empty()) {
        return;
    }
    // parse throws on malformed text, and get<std::string> throws if "ofxType" is not a string, so
    // a non-empty mExtra must be valid JSON. A non-object or a missing key sets nothing.
    const nlohmann::json extra = nlohmann::json::parse(desc.mExtra);
    if (!extra.is_object() || !extra.contains("ofxType")) {
        return;
    }
    const std::string type = extra["ofxType"].get<std::string>();
    const OfxPropertySuiteV1* propHost = mPropHost;
    TQ_CHECK_STATUS(propHost->propSetString(props, kOfxParamPropDoubleType, 0, type.c_str()),
                    "Failed to call propHost->propSetString(props, kOfxParamPropDoubleType, 0, type.c_str())");
}

void ParameterDefinerOFX::DefineFloatSlider(const ParameterDescription& desc, double validMin, double validMax,
                                            double displayMin, double displayMax, int32_t digits,
                                            double defaultValue) {
    if (!IsDefined(desc)) {
        return;
    }
    // The type from extra is set first, so the percent branch below can overwrite it with the
    // scale type.
    OfxPropertySetHandle props = Define(kOfxParamTypeDouble, desc);
    SetParameterType(props, desc);
    const bool spatial = desc.HasFlag(ParameterDefinitionFlag::XCoordinate) ||
                         desc.HasFlag(ParameterDefinitionFlag::YCoordinate);
    const bool percent = desc.HasFlag(ParameterDefinitionFlag::DisplayPercent);
    // Only spatial parameters scale the default; a percent default is passed as is. With
    // mSpatialMultiplier 2 and default 10, the host gets 20.
    const double dfltMult = spatial ? defaultValue * mSpatialMultiplier : defaultValue;
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dfltMult),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dfltMult)");
    // One factor serves all four bounds, and percent wins over spatial. A percent slider with
    // validMax 100 gets a host max of 1.0. A spatial slider with multiplier 2 and validMax 50 gets
    // 100. Any other slider keeps its values.
    const double mult = percent ? 0.01 : (spatial ? mSpatialMultiplier : 1.0);
    // The lowest and largest doubles stand for "unbounded" and pass unscaled.
    const double dblLowest = kLowest;
    const double dblMax = kHighest;
    // Scaling a sentinel would either turn it into an ordinary bound (times 0.01) or overflow to
    // infinity (times a factor above 1). The exact comparison avoids both.
    if (validMin == dblLowest) {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropMin, 0, dblLowest),
                        "Failed to call mPropHost->propSetDouble(props, kOfxParamPropMin, 0, dblLowest)");
    } else {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropMin, 0, validMin * mult),
                        "Failed to call mPropHost->propSetDouble( props, kOfxParamPropMin, 0, validMin * mult)");
    }
    if (validMax == dblMax) {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropMax, 0, dblMax),
                        "Failed to call mPropHost->propSetDouble(props, kOfxParamPropMax, 0, dblMax)");
    } else {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropMax, 0, validMax * mult),
                        "Failed to call mPropHost->propSetDouble( props, kOfxParamPropMax, 0, validMax * mult)");
    }
    if (displayMin == dblLowest) {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMin, 0, dblLowest),
                        "Failed to call mPropHost->propSetDouble( props, kOfxParamPropDisplayMin, 0, dblLowest)");
    } else {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMin, 0, displayMin * mult),
                        "Failed to call mPropHost->propSetDouble( props, kOfxParamPropDisplayMin, 0, displayMin * "
                        "mult)");
    }
    if (displayMax == dblMax) {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMax, 0, dblMax),
                        "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDisplayMax, 0, dblMax)");
    } else {
        TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMax, 0, displayMax * mult),
                        "Failed to call mPropHost->propSetDouble( props, kOfxParamPropDisplayMax, 0, displayMax * "
                        "mult)");
    }
    if (percent) {
        // The host shows a fraction as a percentage; its answer is not needed.
        mPropHost->propSetString(props, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeScale);
    }
    // Digits are set last and are not adjusted by the percent or spatial factor.
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropDigits, 0, digits),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropDigits, 0, digits)");
}

// Unlike the float slider, there is no multiplier and no sentinel handling: the default and valid
// bounds go to the host as given. The display range is fixed at 0 to 360, whatever the valid
// range.
void ParameterDefinerOFX::DefineAngle(const ParameterDescription& desc, double validMin, double validMax,
                                      double defaultValue) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeDouble, desc);
    const double dflt = defaultValue;
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dflt),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dflt)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropMin, 0, validMin),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropMin, 0, validMin)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropMax, 0, validMax),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropMax, 0, validMax)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMin, 0, 0),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDisplayMin, 0, 0)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMax, 0, 360.0),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDisplayMax, 0, 360.0)");
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeAngle),
                    "Failed to call mPropHost->propSetString( props, kOfxParamPropDoubleType, 0, "
                    "kOfxParamDoubleTypeAngle)");
}

// A three-component angle whose default comes from the manager's GetRawVec3, written one component
// each at indices 0, 1 and 2. No valid range is set.
void ParameterDefinerOFX::DefineAngle3D(const ParameterDescription& desc) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeDouble3D, desc);
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeAngle),
                    "Failed to call mPropHost->propSetString( props, kOfxParamPropDoubleType, 0, "
                    "kOfxParamDoubleTypeAngle)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMin, 0, 0),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDisplayMin, 0, 0)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDisplayMax, 0, 360.0),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDisplayMax, 0, 360.0)");
    const glm::vec3 dflt = mManager.GetDefaultValuesGetter()->GetRawVec3(desc.mDescriptionIndex);
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dflt.x),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dflt.x)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, dflt.y),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, dflt.y)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 2, dflt.z),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 2, dflt.z)");
}

// RGB colour whose default comes from GetVec3, with one property index per channel. No range is
// set.
void ParameterDefinerOFX::DefineColor(const ParameterDescription& desc) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeRGB, desc);
    const glm::vec3 dflt = mManager.GetDefaultValuesGetter()->GetVec3(desc.mDescriptionIndex);
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dflt.x),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, dflt.x)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, dflt.y),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, dflt.y)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 2, dflt.z),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 2, dflt.z)");
}

// The default comes from the argument, not the manager, and is not multiplied by
// mSpatialMultiplier. The XY-absolute type is set without a status check, so the parameter is
// defined even if the host rejects the type.
void ParameterDefinerOFX::DefinePoint2(const ParameterDescription& desc, const glm::vec2& defaultValue) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeDouble2D, desc);
    mPropHost->propSetString(props, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeXYAbsolute);
    const glm::vec2& defaultRaw = defaultValue;
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, defaultRaw.x),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, defaultRaw.x)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, defaultRaw.y),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, defaultRaw.y)");
}

// Same as DefinePoint2 in three dimensions, but no double type is set.
void ParameterDefinerOFX::DefinePoint3(const ParameterDescription& desc, const glm::vec3& defaultValue) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeDouble3D, desc);
    const glm::vec3& defaultRaw = defaultValue;
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, defaultRaw.x),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 0, defaultRaw.x)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, defaultRaw.y),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 1, defaultRaw.y)");
    TQ_CHECK_STATUS(mPropHost->propSetDouble(props, kOfxParamPropDefault, 2, defaultRaw.z),
                    "Failed to call mPropHost->propSetDouble(props, kOfxParamPropDefault, 2, defaultRaw.z)");
}

// The string argument is ignored, and no default or extra property is set for the button.
void ParameterDefinerOFX::DefineButton(const ParameterDescription& desc, const std::string&) {
    if (IsDefined(desc)) {
        Define(kOfxParamTypePushButton, desc);
    }
}

void ParameterDefinerOFX::DefineCheckbox(const ParameterDescription& desc, const std::string&) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeBoolean, desc);
    // The host stores booleans as ints, so the default is written as 1 or 0.
    const bool dflt = mManager.GetDefaultValuesGetter()->GetBool(desc.mDescriptionIndex);
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropDefault, 0, dflt ? 1 : 0),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropDefault, 0, dflt ? 1 : 0)");
}

// A string parameter shown as a file path. Setting FilePathExists to 1 asks the host for an
// existing file rather than a new one to save.
void ParameterDefinerOFX::DefineFilePath(const ParameterDescription& desc) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeString, desc);
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxParamPropStringMode, 0, kOfxParamStringIsFilePath),
                    "Failed to call mPropHost->propSetString( props, kOfxParamPropStringMode, 0, "
                    "kOfxParamStringIsFilePath)");
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropStringFilePathExists, 0, 1),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropStringFilePathExists, 0, 1)");
}

// Options are written at consecutive indices in vector order, so the default from GetEnumValue is
// an index into that list. For example, options {"A","B","C"} with default 2 select "C". An empty
// vector leaves the choice with no options.
void ParameterDefinerOFX::DefinePopup(const ParameterDescription& desc, const std::vector<std::string>& options) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeChoice, desc);
    int i = 0;
    for (const std::string& val : options) {
        TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxParamPropChoiceOption, i++, val.c_str()),
                        "Failed to call mPropHost->propSetString( props, kOfxParamPropChoiceOption, i++, "
                        "val.c_str())");
    }
    const int dflt = mManager.GetDefaultValuesGetter()->GetEnumValue(desc.mDescriptionIndex);
    TQ_CHECK_STATUS(mPropHost->propSetInt(props, kOfxParamPropDefault, 0, dflt),
                    "Failed to call mPropHost->propSetInt(props, kOfxParamPropDefault, 0, dflt)");
}

// A camera exists only on a host with Nuke's camera suite; it is named by its label.
void ParameterDefinerOFX::DefineCamera3D(const ParameterDescription& desc) {
    // The suite is fetched before the IsDefined check. A missing suite and an undefined
    // description both skip the camera.
    const NukeOfxCameraSuiteV1* nukeCameraSuite = GetPluginBase().GetNukeOfxCameraSuite();
    if (!IsDefined(desc) || !nukeCameraSuite) {
        return;
    }
    // Does not go through Define: nothing is added to mParamSet through paramDefine, and no hint
    // is set.
    OfxPropertySetHandle props = nullptr;
    TQ_CHECK_STATUS(nukeCameraSuite->cameraDefine(Effect(), desc.mLabel.c_str(), &props),
                    "Failed to call nukeCameraSuite->cameraDefine(Effect(), desc.mLabel.c_str(), &props)");
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxPropLabel, 0, desc.mLabel.c_str()),
                    "Failed to call mPropHost->propSetString(props, kOfxPropLabel, 0, desc.mLabel.c_str())");
    if (!desc.mScriptName.empty()) {
        mPropHost->propSetString(props, kOfxParamPropScriptName, 0, desc.mScriptName.c_str());
    }
    SetParent(props);
    // The page child is the label, the same name passed to cameraDefine. mIndexInPage still
    // advances as in Define, so later page slots stay consecutive.
    TQ_CHECK_STATUS(mPropHost->propSetString(mPageProps, kOfxParamPropPageChild, mIndexInPage, desc.mLabel.c_str()),
                    "Failed to call mPropHost->propSetString( mPageProps, kOfxParamPropPageChild, mIndexInPage, "
                    "desc.mLabel.c_str())");
    ++mIndexInPage;
    ApplyFlags(props, desc);
}

// ParameterCustomSettings is ignored. The default is the manager's custom string for this
// description.
void ParameterDefinerOFX::DefineCustom(const ParameterDescription& desc, const ParameterCustomSettings&) {
    if (!IsDefined(desc)) {
        return;
    }
    OfxPropertySetHandle props = Define(kOfxParamTypeCustom, desc);
    const std::string dflt = mManager.GetDefaultValuesGetter()->GetCustomString(desc.mDescriptionIndex);
    TQ_CHECK_STATUS(mPropHost->propSetString(props, kOfxParamPropDefault, 0, dflt.c_str()),
                    "Failed to call mPropHost->propSetString(props, kOfxParamPropDefault, 0, dflt.c_str())");
    // Runs after Define has applied the flags, so the custom parameter is set not animatable
    // whether or not NotAnimatable is present. The return status is not checked.
    mPropHost->propSetInt(props, kOfxParamPropAnimates, 0, 0);
}

}  // namespace tq
