#pragma once

#include <string_view>

#include "openfx/OpenFX.h"

namespace ofxhost {

// Answers a fault injected for the function (Host::FailFunction) before anything else.
#define OFXHOST_FAULT(function)                                           \
    if (const auto fault = Host::Current().TakeFunctionFault(function)) { \
        return *fault;                                                    \
    }

// The suite this host offers under a name and version, or null.
const void* OfferedSuite(std::string_view name, int version);

const OfxParameterSuiteV1& ParameterSuite();
const NukeOfxCameraSuiteV1& NukeCameraSuite();
const OfxInteractSuiteV1& InteractSuite();

// The clip functions of the image effect suite.
OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props);
OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props);
OfxStatus ClipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props);
OfxStatus ClipGetImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region, OfxPropertySetHandle* image);
OfxStatus ClipReleaseImage(OfxPropertySetHandle image);
OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);

}  // namespace ofxhost
