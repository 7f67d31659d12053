/*
 * Turns the manager's parameter descriptions into host definitions. Define walks the descriptions
 * the host knows, and DefineOne maps each control type onto its ParameterDefiner call, taking
 * ranges from the settings and defaults from the default-values getter. Slider display ranges
 * first pass through SliderDisplayValuesCorrector, which, when enabled, widens them toward the
 * valid range. Three-component angles and points may be split into separate controls, depending on
 * their config.
 */
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterDefiner.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"

#include <algorithm>

namespace tq {

namespace {

// Margin on the double comparisons, so a display bound that misses its valid bound only by
// rounding is left alone.
constexpr double kCorrectionTolerance = 2.220446049250313e-15;

}  // namespace

// Each side of the display range that stops short of the valid range moves out by twice the
// original width, clamped to the valid bound. For valid 0 to 100 and display 40 to 50, the width
// is 10 and the result is 20 to 70. When disabled, the display range comes back unchanged.
std::pair<double, double> SliderDisplayValuesCorrector::Correct(double validMin, double validMax,
                                                                double displayMin, double displayMax) const {
    if (!mEnabled) {
        return {displayMin, displayMax};
    }
    const double width = displayMax - displayMin;
    if (displayMin > validMin + kCorrectionTolerance) {
        displayMin = std::max(validMin, displayMin - 2.0 * width);
    }
    if (validMax - kCorrectionTolerance > displayMax) {
        displayMax = std::min(validMax, displayMax + 2.0 * width);
    }
    return {displayMin, displayMax};
}

// Computed in 64 bits so that wide ranges clamp to the valid range instead of wrapping.
std::pair<int32_t, int32_t> SliderDisplayValuesCorrector::Correct(int32_t validMin, int32_t validMax,
                                                                  int32_t displayMin, int32_t displayMax) const {
    if (!mEnabled) {
        return {displayMin, displayMax};
    }
    // There is no tolerance here. For valid 0 to 10 and display 4 to 6, the doubled width is 4 and
    // the result is 0 to 10.
    const int64_t doubleWidth = 2 * (int64_t{displayMax} - int64_t{displayMin});
    int64_t correctedMin = displayMin;
    int64_t correctedMax = displayMax;
    if (validMin < displayMin) {
        correctedMin = std::max(correctedMin - doubleWidth, int64_t{validMin});
    }
    if (validMax > displayMax) {
        correctedMax = std::min(correctedMax + doubleWidth, int64_t{validMax});
    }
    return {static_cast<int32_t>(correctedMin), static_cast<int32_t>(correctedMax)};
}

// Descriptions with mParameterIndex -1 are skipped. The rest are defined in stored order, so group
// begin and end markers keep their nesting.
void ParametersManagerBase::Define(ParameterDefiner& definer) {
    // The corrector is default-constructed, so whether it widens anything rests on what that
    // construction sets mEnabled to.
    const SliderDisplayValuesCorrector corrector;
    for (const ParameterDescription& desc : mDescriptions) {
        if (desc.mParameterIndex != -1) {
            DefineOne(definer, desc, corrector);
        }
    }
}

void ParametersManagerBase::DefineOne(ParameterDefiner& definer, const ParameterDescription& desc,
                                      const SliderDisplayValuesCorrector& corrector) const {
    const ParameterCurrentValueGetter& defaults = *GetDefaultValuesGetter();
    // Defaults are looked up by description index, not by host parameter index.
    const int32_t index = desc.mDescriptionIndex;
    switch (desc.mControlType) {
    case ControlType::SourceClip:
        definer.DefineSource(desc);
        break;
    case ControlType::Clip:
        definer.DefineClip(desc);
        break;
    case ControlType::GroupBegin:
        definer.DefineGroupBegin(desc);
        break;
    case ControlType::GroupEnd:
        definer.DefineGroupEnd(desc);
        break;
    case ControlType::Button:
        definer.DefineButton(desc, desc.GetSettings<ParameterButtonCheckboxSettings>().mLabel);
        break;
    // Integer sliders take no default here, unlike float sliders and angles.
    case ControlType::IntSlider: {
        const auto& s = desc.GetSettings<ParameterIntSliderSettings>();
        const auto [displayMin, displayMax] = corrector.Correct(s.mValidMin, s.mValidMax, s.mDisplayMin, s.mDisplayMax);
        definer.DefineIntSlider(desc, s.mValidMin, s.mValidMax, displayMin, displayMax);
        break;
    }
    case ControlType::FloatSlider: {
        const auto& s = desc.GetSettings<ParameterFloatSliderSettings>();
        const double defaultValue = defaults.GetDouble(index);
        const auto [displayMin, displayMax] = corrector.Correct(s.mValidMin, s.mValidMax, s.mDisplayMin, s.mDisplayMax);
        definer.DefineFloatSlider(desc, s.mValidMin, s.mValidMax, displayMin, displayMax, s.mPrecision,
                                  defaultValue);
        break;
    }
    case ControlType::Angle: {
        const auto& s = desc.GetSettings<ParameterAngleSettings>();
        definer.DefineAngle(desc, s.mValidMin, s.mValidMax, defaults.GetDouble(index));
        break;
    }
    case ControlType::Angle3D: {
        const auto& s = desc.GetSettings<ParameterAngle3DSettings>();
        // Config 0 defines one combined control. Config 1 defines one angle per X, Y and Z
        // sub-description, each with its own range and the matching component of the default. Any
        // other config defines nothing.
        if (s.mConfig == 0) {
            definer.DefineAngle3D(desc);
        } else if (s.mConfig == 1) {
            const glm::vec3 value = defaults.GetRawVec3(index);
            const ParameterDescription* parts[] = {&s.mXDesc, &s.mYDesc, &s.mZDesc};
            for (int i = 0; i < 3; ++i) {
                const auto& range = parts[i]->GetSettings<ParameterAngleSettings>();
                definer.DefineAngle(*parts[i], range.mValidMin, range.mValidMax, value[i]);
            }
        }
        break;
    }
    case ControlType::Color:
        definer.DefineColor(desc);
        break;
    case ControlType::Point2:
        definer.DefinePoint2(desc, defaults.GetRawVec2(index));
        break;
    case ControlType::Point3: {
        const auto& s = desc.GetSettings<ParameterPoint3Settings>();
        // Config 1 splits the point into a 2D point and a Z float slider; the slider's display
        // range is passed as declared, without the corrector.
        if (s.mConfig == 0) {
            definer.DefinePoint3(desc, defaults.GetRawVec3(index));
        } else if (s.mConfig == 1) {
            const glm::vec3 value = defaults.GetRawVec3(index);
            definer.DefinePoint2(s.mXYDesc, glm::vec2(value.x, value.y));
            const auto& z = s.mZDesc.GetSettings<ParameterFloatSliderSettings>();
            definer.DefineFloatSlider(s.mZDesc, z.mValidMin, z.mValidMax, z.mDisplayMin, z.mDisplayMax,
                                      z.mPrecision, value.z);
        }
        break;
    }
    case ControlType::Checkbox:
        definer.DefineCheckbox(desc, desc.GetSettings<ParameterButtonCheckboxSettings>().mLabel);
        break;
    case ControlType::FilePath:
        definer.DefineFilePath(desc);
        break;
    case ControlType::Popup:
        definer.DefinePopup(desc, desc.GetSettings<ParameterPopupSettings>().mOptions);
        break;
    case ControlType::Camera3D:
        definer.DefineCamera3D(desc);
        break;
    case ControlType::Custom:
        definer.DefineCustom(desc, desc.GetSettings<ParameterCustomSettings>());
        break;
    }
}

}  // namespace tq
