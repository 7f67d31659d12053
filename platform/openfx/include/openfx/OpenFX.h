/* Declarations of the OpenFX image-effect C API that the plug-in and our hosts use.
 *
 * Written from the standard's published names, values and member orders. Every structure
 * below is passed across the plug-in boundary, so its layout must match what a host built
 * against the standard expects; the assertions at the end guard the sizes and offsets. */
#ifndef NIMBREL_OPENFX_H
#define NIMBREL_OPENFX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ---------------------------------------------------------------------- */

typedef int OfxStatus;
/* Every time argument in the suites below has this type, and paramCopy's dstOffset uses it as a
   shift in time. */
typedef double OfxTime;

/* Plug-in and host exchange these codes as raw ints, so each value must stay as the standard
   numbers it. Zero means success, and the three reply codes answer an action's question instead of
   signalling an error. */
#define kOfxStatOK 0
#define kOfxStatFailed 1
#define kOfxStatErrFatal 2
#define kOfxStatErrUnknown 3
#define kOfxStatErrMissingHostFeature 4
#define kOfxStatErrUnsupported 5
#define kOfxStatErrExists 6
#define kOfxStatErrFormat 7
#define kOfxStatErrMemory 8
#define kOfxStatErrBadHandle 9
#define kOfxStatErrBadIndex 10
#define kOfxStatErrValue 11
#define kOfxStatReplyYes 12
#define kOfxStatReplyNo 13
#define kOfxStatReplyDefault 14

/* Each handle points to a struct that is never defined, so only pointers cross the boundary. The
   distinct tags also stop the compiler from accepting, say, a clip handle where an effect handle
   is expected. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxParamStruct* OfxParamHandle;
typedef struct OfxParamSetStruct* OfxParamSetHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;
typedef struct OfxInteractStruct* OfxInteractHandle;
typedef struct OfxMutex* OfxMutexHandle;
typedef struct NukeOfxCameraStruct* NukeOfxCameraHandle;

/* Plain value records whose sizes are fixed by the guards at the end: 16 and 8 bytes for the
   points, 32 and 16 for the rectangles. */
typedef struct OfxPointD { double x, y; } OfxPointD;
typedef struct OfxPointI { int x, y; } OfxPointI;
typedef struct OfxRangeD { double min, max; } OfxRangeD;
typedef struct OfxRectD { double x1, y1, x2, y2; } OfxRectD;
typedef struct OfxRectI { int x1, y1, x2, y2; } OfxRectI;
typedef struct OfxRGBColourD { double r, g, b; } OfxRGBColourD;

/* Receives this thread's index and the thread count, plus the customArg given to multiThread
   unchanged. */
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax, void* customArg);

/* ---- Host and plug-in records --------------------------------------------------------- */

typedef struct OfxHost {
    /* The host's property set is passed back as fetchSuite's first argument. The returned pointer
       must be cast to the struct matching the requested name and version, so kOfxMessageSuite at
       version 2 means OfxMessageSuiteV2. */
    OfxPropertySetHandle host;
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* The action is one of the action strings below. What handle points to depends on that action, and
   inArgs and outArgs carry its properties. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

/* The record a plug-in hands out per effect. The host reads fields by offset, so members stay in
   this order; the guards at the end check each offset. setHost delivers the OfxHost record, and
   mainEntry receives every action afterwards. */
typedef struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

/* The values a plug-in stores in OfxPlugin's pluginApi and apiVersion for an image effect. */
#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

/* The two functions a plug-in binary exports. */
#if defined(__GNUC__)
#define OfxExport __attribute__((visibility("default")))
#else
#define OfxExport
#endif
/* OfxExport gives these two symbols default visibility, so they stay exported when the rest of the
   binary is built hidden. On other compilers the macro expands to nothing. */
OfxExport int OfxGetNumberOfPlugins(void);
OfxExport OfxPlugin* OfxGetPlugin(int nth);
/* Pointer types for a host that looks the two exports up by name at run time and must call them
   with exactly these signatures. */
typedef int (*OfxGetNumberOfPluginsFunction)(void);
typedef OfxPlugin* (*OfxGetPluginFunction)(int nth);

/* ---- Suites --------------------------------------------------------------------------- */

#define kOfxPropertySuite "OfxPropertySuite"
/* Eighteen function pointers, 144 bytes, filled by position, so the order is part of the layout.
   The single-value calls address one element by index, while the N variants transfer count
   elements starting at the first. */
typedef struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index, void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index, const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index, double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index, int value);
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count, const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count, const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index, void** value);
    /* The getter writes a char pointer into value; the caller passes the address of its own
       pointer. */
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index, char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index, double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index, int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count, void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count, char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count, double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count, int* value);
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    /* Reports through count how many elements the property holds, which gives the count to use
       with the N getters. */
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property, int* count);
} OfxPropertySuiteV1;

#define kOfxImageEffectSuite "OfxImageEffectSuite"
/* Thirteen slots, 104 bytes. abort is the only member returning a plain int instead of an
   OfxStatus. */
typedef struct OfxImageEffectSuiteV1 {
    OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
    OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
    OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                               OfxPropertySetHandle* propertySet);
    OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
    /* The image comes back as a property set. That handle is what clipReleaseImage takes, so each
       fetched image is paired with a release. */
    OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                              OfxPropertySetHandle* imageHandle);
    OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
    OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
    int (*abort)(OfxImageEffectHandle imageEffect);
    /* Memory is used as alloc, then lock to obtain the address through returnedPtr, then unlock,
       and finally free with the same handle. */
    OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                  OfxImageMemoryHandle* memoryHandle);
    OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
    OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
    OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

/* The value getters and setters are variadic: the arguments after the handle (and time) are
 * typed by the parameter's kind. */
#define kOfxParameterSuite "OfxParameterSuite"
/* Eighteen slots, 144 bytes. The variadic members cannot be type-checked, so a wrong argument
   count or type for the parameter's kind goes unnoticed at compile time. */
typedef struct OfxParameterSuiteV1 {
    OfxStatus (*paramDefine)(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                             OfxPropertySetHandle* propertySet);
    OfxStatus (*paramGetHandle)(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                                OfxPropertySetHandle* propertySet);
    OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle paramSet, OfxPropertySetHandle* propHandle);
    OfxStatus (*paramGetPropertySet)(OfxParamHandle param, OfxPropertySetHandle* propHandle);
    /* Getters take pointers that receive each component, for example two double pointers for a 2D
       double parameter. Variadic promotion means a setter's numbers arrive as int or double, never
       as float. */
    OfxStatus (*paramGetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramGetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetDerivative)(OfxParamHandle paramHandle, OfxTime time, ...);
    /* Integrates the parameter's value between the two times, then writes the result through the
       trailing pointers. */
    OfxStatus (*paramGetIntegral)(OfxParamHandle paramHandle, OfxTime time1, OfxTime time2, ...);
    OfxStatus (*paramSetValue)(OfxParamHandle paramHandle, ...);
    OfxStatus (*paramSetValueAtTime)(OfxParamHandle paramHandle, OfxTime time, ...);
    OfxStatus (*paramGetNumKeys)(OfxParamHandle paramHandle, unsigned int* numberOfKeys);
    OfxStatus (*paramGetKeyTime)(OfxParamHandle paramHandle, unsigned int nthKey, OfxTime* time);
    /* direction chooses which key relative to time to look up, and the key's position comes back
       through index. */
    OfxStatus (*paramGetKeyIndex)(OfxParamHandle paramHandle, OfxTime time, int direction, int* index);
    OfxStatus (*paramDeleteKey)(OfxParamHandle paramHandle, OfxTime time);
    OfxStatus (*paramDeleteAllKeys)(OfxParamHandle paramHandle);
    /* Copies keys from paramFrom into paramTo, shifted by dstOffset. frameRange limits the source
       times. */
    OfxStatus (*paramCopy)(OfxParamHandle paramTo, OfxParamHandle paramFrom, OfxTime dstOffset,
                           const OfxRangeD* frameRange);
    /* Edits made between this call and paramEditEnd form one group, and name labels that group. */
    OfxStatus (*paramEditBegin)(OfxParamSetHandle paramSet, const char* name);
    OfxStatus (*paramEditEnd)(OfxParamSetHandle paramSet);
} OfxParameterSuiteV1;

#define kOfxMemorySuite "OfxMemorySuite"
/* memoryAlloc takes a handle plus a size, but memoryFree takes only the data pointer it returned. */
typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

#define kOfxMessageSuite "OfxMessageSuite"
/* A printf-style call: the arguments after format fill it. The struct holds one pointer, 8 bytes. */
typedef struct OfxMessageSuiteV1 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
} OfxMessageSuiteV1;

/* message stays first with the same signature, so code that uses only message reads it at offset 0
   under either version. The two persistent calls add 16 bytes, for 24 in total. */
typedef struct OfxMessageSuiteV2 {
    OfxStatus (*message)(void* handle, const char* messageType, const char* messageId, const char* format, ...);
    OfxStatus (*setPersistentMessage)(void* handle, const char* messageType, const char* messageId,
                                      const char* format, ...);
    OfxStatus (*clearPersistentMessage)(void* handle);
} OfxMessageSuiteV2;

#define kOfxProgressSuite "OfxProgressSuite"
typedef struct OfxProgressSuiteV1 {
    /* Version 1 takes only a label. Version 2 adds a messageId, yet both structs are 24 bytes, so
       only the version requested from fetchSuite tells the two start signatures apart. */
    OfxStatus (*progressStart)(void* effectInstance, const char* label);
    OfxStatus (*progressUpdate)(void* effectInstance, double progress);
    OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV1;

typedef struct OfxProgressSuiteV2 {
    OfxStatus (*progressStart)(void* effectInstance, const char* message, const char* messageId);
    OfxStatus (*progressUpdate)(void* effectInstance, double progress);
    OfxStatus (*progressEnd)(void* effectInstance);
} OfxProgressSuiteV2;

#define kOfxInteractSuite "OfxInteractSuite"
/* Three slots, 24 bytes, each taking the interact instance handle first. */
typedef struct OfxInteractSuiteV1 {
    OfxStatus (*interactSwapBuffers)(OfxInteractHandle interactInstance);
    OfxStatus (*interactRedraw)(OfxInteractHandle interactInstance);
    OfxStatus (*interactGetPropertySet)(OfxInteractHandle interactInstance, OfxPropertySetHandle* property);
} OfxInteractSuiteV1;

#define kOfxMultiThreadSuite "OfxMultiThreadSuite"
/* Nine slots, 72 bytes. multiThread runs func on nThreads threads, each receiving its own index,
   the thread maximum and customArg. multiThreadIsSpawnedThread returns a plain int, and lockCount
   sets how many locks a new mutex starts with. */
typedef struct OfxMultiThreadSuiteV1 {
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

#define kOfxParametricParameterSuite "OfxParametricParameterSuite"
/* Seven slots, 56 bytes. curveIndex picks one curve of the parameter, and nthCtl picks a control
   point on it. The first member takes OfxTime and the others take double, which is the same type,
   so the ABI is identical. The two delete calls take no time. */
typedef struct OfxParametricParameterSuiteV1 {
    OfxStatus (*parametricParamGetValue)(OfxParamHandle param, int curveIndex, OfxTime time,
                                         double parametricPosition, double* returnValue);
    OfxStatus (*parametricParamGetNControlPoints)(OfxParamHandle param, int curveIndex, double time,
                                                  int* returnValue);
    OfxStatus (*parametricParamGetNthControlPoint)(OfxParamHandle param, int curveIndex, double time,
                                                   int nthCtl, double* key, double* value);
    OfxStatus (*parametricParamSetNthControlPoint)(OfxParamHandle param, int curveIndex, double time,
                                                   int nthCtl, double key, double value, bool addAnimationKey);
    OfxStatus (*parametricParamAddControlPoint)(OfxParamHandle param, int curveIndex, double time, double key,
                                                double value, bool addAnimationKey);
    /* Deletion takes no time argument, unlike the getters and setters above. */
    OfxStatus (*parametricParamDeleteControlPoint)(OfxParamHandle param, int curveIndex, int nthCtl);
    OfxStatus (*parametricParamDeleteAllControlPoints)(OfxParamHandle param, int curveIndex);
} OfxParametricParameterSuiteV1;

#define kOfxOpenGLRenderSuite "OfxImageEffectOpenGLRenderSuite"
/* The host matches the suite by the string "OfxImageEffectOpenGLRenderSuite", not by the shorter
   macro name. Each texture from clipLoadTexture is a property set handed back to clipFreeTexture,
   and flushResources takes no arguments. */
typedef struct OfxImageEffectOpenGLRenderSuiteV1 {
    OfxStatus (*clipLoadTexture)(OfxImageClipHandle clip, OfxTime time, const char* format,
                                 const OfxRectD* region, OfxPropertySetHandle* textureHandle);
    OfxStatus (*clipFreeTexture)(OfxPropertySetHandle textureHandle);
    OfxStatus (*flushResources)(void);
} OfxImageEffectOpenGLRenderSuiteV1;

#define kNukeOfxCameraSuite "NukeOfxCameraSuite"
/* Four slots, 32 bytes. cameraDefine and cameraGetHandle mirror the clip calls of the image effect
   suite for a named camera. */
typedef struct NukeOfxCameraSuiteV1 {
    OfxStatus (*cameraDefine)(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* propertySet);
    OfxStatus (*cameraGetHandle)(OfxImageEffectHandle effect, const char* name, NukeOfxCameraHandle* camera,
                                 OfxPropertySetHandle* propertySet);
    OfxStatus (*cameraGetPropertySet)(NukeOfxCameraHandle camera, OfxPropertySetHandle* propertySet);
    /* Writes up to returnSize doubles into the array starting at baseReturnValue. */
    OfxStatus (*cameraGetParameter)(NukeOfxCameraHandle camera, const char* paramName, double time,
                                    double* baseReturnValue, int returnSize);
} NukeOfxCameraSuiteV1;

/* Fetched by name only: the plug-in never calls into it. */
#define kOfxDrawSuite "OfxDrawSuite"

/* Nuke's global settings. This layout is our own reading of the suite (count, name by index,
 * a setting as a double, a setting as a string); it is unverified against the host. */
#define kNukeOfxGlobalSettingsSuite "NukeOfxGlobalSettingsSuite"
/* The name and string getters write a const char pointer into the caller's pointer.
   getSettingDouble takes both a name and an index. */
typedef struct NukeOfxGlobalSettingsSuiteV1 {
    OfxStatus (*getSettingCount)(OfxImageEffectHandle effect, int* count);
    OfxStatus (*getSettingName)(OfxImageEffectHandle effect, int index, const char** name);
    OfxStatus (*getSettingDouble)(OfxImageEffectHandle effect, const char* name, int index, double* value);
    OfxStatus (*getSettingString)(OfxImageEffectHandle effect, const char* name, const char** value);
} NukeOfxGlobalSettingsSuiteV1;

/* ---- Actions -------------------------------------------------------------------------- */

#define kOfxActionLoad "OfxActionLoad"
/* Action names reach mainEntry as strings and are compared by content, so each spelling must match
   the standard exactly. */
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"

/* Actions specific to image effects. They arrive through the same mainEntry with an image effect
   handle. */
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"

/* Interact actions go to the entry point of an overlay or custom-parameter interact, not to the
   effect's mainEntry. */
#define kOfxInteractActionDraw "OfxInteractActionDraw"
#define kOfxInteractActionPenMotion "OfxInteractActionPenMotion"
#define kOfxInteractActionPenDown "OfxInteractActionPenDown"
#define kOfxInteractActionPenUp "OfxInteractActionPenUp"
#define kOfxInteractActionKeyDown "OfxInteractActionKeyDown"
#define kOfxInteractActionKeyUp "OfxInteractActionKeyUp"
#define kOfxInteractActionKeyRepeat "OfxInteractActionKeyRepeat"
#define kOfxInteractActionGainFocus "OfxInteractActionGainFocus"
#define kOfxInteractActionLoseFocus "OfxInteractActionLoseFocus"

/* ---- Properties ----------------------------------------------------------------------- */

#define kOfxPropTime "OfxPropTime"
/* Property names are the property argument of every property suite call. A name that is set or
   read must match the host's exactly. */
#define kOfxPropName "OfxPropName"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropType "OfxPropType"
#define kOfxPropChangeReason "OfxPropChangeReason"
/* A pointer-valued property on the effect instance, through which the plug-in attaches its own
   per-instance data. */
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"

#define kOfxImageEffectPropContext "OfxImageEffectPropContext"

/* Host description. */
#define kOfxImageEffectHostPropIsBackground "OfxImageEffectHostPropIsBackground"
/* Takes one of the kOfxHostNativeOrigin values defined further down. */
#define kOfxImageEffectHostPropNativeOrigin "OfxImageEffectHostPropNativeOrigin"
#define kOfxImageEffectPropSupportsOverlays "OfxImageEffectPropSupportsOverlays"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"
#define kOfxImageEffectPropSetableFrameRate "OfxImageEffectPropSetableFrameRate"
#define kOfxImageEffectPropSetableFielding "OfxImageEffectPropSetableFielding"
#define kOfxImageEffectInstancePropSequentialRender "OfxImageEffectInstancePropSequentialRender"
#define kOfxImageEffectPropRenderQualityDraft "OfxImageEffectPropRenderQualityDraft"
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxParamHostPropSupportsStringAnimation "OfxParamHostPropSupportsStringAnimation"
#define kOfxParamHostPropSupportsCustomInteract "OfxParamHostPropSupportsCustomInteract"
#define kOfxParamHostPropSupportsChoiceAnimation "OfxParamHostPropSupportsChoiceAnimation"
#define kOfxParamHostPropSupportsBooleanAnimation "OfxParamHostPropSupportsBooleanAnimation"
#define kOfxParamHostPropSupportsCustomAnimation "OfxParamHostPropSupportsCustomAnimation"
#define kOfxParamHostPropSupportsParametricAnimation "OfxParamHostPropSupportsParametricAnimation"
#define kOfxParamHostPropMaxParameters "OfxParamHostPropMaxParameters"
#define kOfxParamHostPropMaxPages "OfxParamHostPropMaxPages"
#define kOfxParamHostPropPageRowColumnCount "OfxParamHostPropPageRowColumnCount"

#define kOfxImageEffectPluginPropFieldRenderTwiceAlways "OfxImageEffectPluginPropFieldRenderTwiceAlways"
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPluginPropOverlayInteractV1 "OfxImageEffectPluginPropOverlayInteractV1"

#define kOfxImageEffectPropMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
/* These properties carry the per-render arguments, such as the scale applied to the image and the
   window of pixels to fill. */
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
/* A value of kOfxImageEffectPropFieldToRender, not a property name. Its string omits the "Image"
   that the macro name contains. */
#define kOfxImageFieldNone "OfxFieldNone"
#define kOfxImageEffectPropProjectExtent "OfxImageEffectPropProjectExtent"
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"

#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"

/* Together these locate a pixel. Its address is data plus (y − y1) × rowBytes plus (x − x1) ×
   bytesPerPixel, with x1 and y1 taken from the bounds. With bounds starting at (10, 20), 4096 row
   bytes and 16-byte pixels, pixel (12, 21) sits 4096 + 32 = 4128 bytes in. */
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropData "OfxImagePropData"

#define kOfxParamPropHint "OfxParamPropHint"
#define kOfxParamPropScriptName "OfxParamPropScriptName"
#define kOfxParamPropParent "OfxParamPropParent"
#define kOfxParamPropPageChild "OfxParamPropPageChild"
#define kOfxParamPropAnimates "OfxParamPropAnimates"
#define kOfxParamPropGroupOpen "OfxParamPropGroupOpen"
#define kOfxParamPropDefault "OfxParamPropDefault"
#define kOfxParamPropMin "OfxParamPropMin"
#define kOfxParamPropMax "OfxParamPropMax"
#define kOfxParamPropDisplayMin "OfxParamPropDisplayMin"
#define kOfxParamPropDisplayMax "OfxParamPropDisplayMax"
#define kOfxParamPropDoubleType "OfxParamPropDoubleType"
#define kOfxParamPropDigits "OfxParamPropDigits"
#define kOfxParamPropStringMode "OfxParamPropStringMode"
#define kOfxParamPropStringFilePathExists "OfxParamPropStringFilePathExists"
#define kOfxParamPropChoiceOption "OfxParamPropChoiceOption"
#define kOfxParamPropSecret "OfxParamPropSecret"
#define kOfxParamPropEnabled "OfxParamPropEnabled"

/* Properties read during interact actions, such as the pen position in canonical coordinates and
   in viewport pixels. */
#define kOfxInteractPropSlaveToParam "OfxInteractPropSlaveToParam"
#define kOfxInteractPropPixelScale "OfxInteractPropPixelScale"
#define kOfxInteractPropPenPosition "OfxInteractPropPenPosition"
#define kOfxInteractPropBackgroundColour "OfxInteractPropBackgroundColour"
#define kOfxInteractPropPenViewportPosition "OfxInteractPropPenViewportPosition"
#define kOfxInteractPropPenPressure "OfxInteractPropPenPressure"
/* The standard's key properties: their values carry the leading k. */
#define kOfxPropKeySym "kOfxPropKeySym"
#define kOfxPropKeyString "kOfxPropKeyString"

/* ---- Property values ------------------------------------------------------------------ */

/* Key symbols of the modifier keys (kOfxPropKeySym). */
#define kOfxKey_Shift_L 0xffe1
/* Left and right modifiers have separate symbols, so a check for Shift must accept both 0xffe1 and
   0xffe2. The Control and Alt pairs work the same way. */
#define kOfxKey_Shift_R 0xffe2
#define kOfxKey_Control_L 0xffe3
#define kOfxKey_Control_R 0xffe4
#define kOfxKey_Alt_L 0xffe9
#define kOfxKey_Alt_R 0xffea

/* Values of kOfxImageEffectPropContext, and entries of the supported-contexts list a plug-in
   declares. */
#define kOfxImageEffectContextGenerator "OfxImageEffectContextGenerator"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectContextPaint "OfxImageEffectContextPaint"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectContextRetimer "OfxImageEffectContextRetimer"

/* Values of the pixel-depth properties. Hosts compare these strings, so an unlisted spelling is
   not recognised. */
#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"

/* Values of kOfxImageEffectPropComponents and of the supported-components list. */
#define kOfxImageComponentNone "OfxImageComponentNone"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"

#define kOfxImageOpaque "OfxImageOpaque"
/* Values of kOfxImageEffectPropPreMultiplication. The two strings spell "Alpha" while the macro
   names do not, so code should compare through the macros. */
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"

/* The leading "k" belongs to these values. */
#define kOfxHostNativeOriginBottomLeft "kOfxImageEffectHostPropNativeOriginBottomLeft"
#define kOfxHostNativeOriginTopLeft "kOfxImageEffectHostPropNativeOriginTopLeft"
#define kOfxHostNativeOriginCenter "kOfxImageEffectHostPropNativeOriginCenter"

/* Values of kOfxPropChangeReason, telling whether the user, the plug-in or a time change caused an
   instance-changed action. */
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"

/* Values of kOfxPropType, telling whether a changed item is a parameter or a clip. */
#define kOfxTypeParameter "OfxTypeParameter"
#define kOfxTypeClip "OfxTypeClip"

/* Values for the messageType argument of the message suites. */
#define kOfxMessageFatal "OfxMessageFatal"
#define kOfxMessageError "OfxMessageError"
#define kOfxMessageWarning "OfxMessageWarning"
#define kOfxMessageMessage "OfxMessageMessage"

/* Values for paramDefine's paramType argument. The choice fixes what the variadic value calls
   expect. */
#define kOfxParamTypePage "OfxParamTypePage"
#define kOfxParamTypeGroup "OfxParamTypeGroup"
#define kOfxParamTypeInteger "OfxParamTypeInteger"
#define kOfxParamTypeDouble "OfxParamTypeDouble"
#define kOfxParamTypeDouble2D "OfxParamTypeDouble2D"
#define kOfxParamTypeDouble3D "OfxParamTypeDouble3D"
#define kOfxParamTypeRGB "OfxParamTypeRGB"
#define kOfxParamTypePushButton "OfxParamTypePushButton"
#define kOfxParamTypeBoolean "OfxParamTypeBoolean"
#define kOfxParamTypeString "OfxParamTypeString"
#define kOfxParamTypeChoice "OfxParamTypeChoice"
#define kOfxParamTypeCustom "OfxParamTypeCustom"
/* Despite its place here, this is a property name: the property holds one of the parameter type
   values above. */
#define kOfxParamPropType "OfxParamPropType"

/* Values of kOfxParamPropDoubleType, which tell the host how to present and scale a double
   parameter. */
#define kOfxParamDoubleTypeAngle "OfxParamDoubleTypeAngle"
#define kOfxParamDoubleTypeXYAbsolute "OfxParamDoubleTypeXYAbsolute"
#define kOfxParamDoubleTypeScale "OfxParamDoubleTypeScale"
#define kOfxParamDoubleTypePlain "OfxParamDoubleTypePlain"
/* Values of kOfxParamPropStringMode. */
#define kOfxParamStringIsFilePath "OfxParamStringIsFilePath"
#define kOfxParamStringIsSingleLine "OfxParamStringIsSingleLine"

/* The clip names passed to clipDefine and clipGetHandle for the output clip and the single source
   clip. */
#define kOfxImageEffectOutputClipName "Output"
#define kOfxImageEffectSimpleSourceClipName "Source"

/* ---- Host names ------------------------------------------------------------------------ */

/* The names that hosts report as their OfxPropName; compared exactly. */
#define kHostNameNuke "uk.co.thefoundry.nuke"
#define kHostNameFusion "com.eyeonline.Fusion"
/* The last two names differ only by a suffix, so any prefix test on the shorter one would also
   accept the longer; exact comparison keeps them apart. */
#define kHostNameDaVinciResolve "DaVinciResolve"
#define kHostNameDaVinciResolveLite "DaVinciResolveLite"

/* ---- Layout guards (LP64) ------------------------------------------------------------- */

#ifdef __cplusplus
#define NIMBREL_OFX_ASSERT(condition, text) static_assert(condition, text)
#else
/* The header is built as both C and C++, so the guard uses the assertion keyword each language
   provides. The macro is undefined after the guards so that it does not leak to includers. */
#define NIMBREL_OFX_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* Two 8-byte pointers make 16 bytes. */
NIMBREL_OFX_ASSERT(sizeof(OfxHost) == 16, "OfxHost layout");
/* Three pointers, one int with 4 bytes of padding, two unsigned ints and two function pointers
   make 48 bytes. */
NIMBREL_OFX_ASSERT(sizeof(OfxPlugin) == 48, "OfxPlugin layout");
NIMBREL_OFX_ASSERT(offsetof(OfxPlugin, pluginApi) == 0, "OfxPlugin.pluginApi");
/* apiVersion takes 4 bytes at offset 8. The 4 bytes of padding after it align pluginIdentifier to
   16. */
NIMBREL_OFX_ASSERT(offsetof(OfxPlugin, apiVersion) == 8, "OfxPlugin.apiVersion");
NIMBREL_OFX_ASSERT(offsetof(OfxPlugin, pluginIdentifier) == 16, "OfxPlugin.pluginIdentifier");
/* The two version numbers share one 8-byte block at 24 and 28 with no padding, so setHost lands at
   32. */
NIMBREL_OFX_ASSERT(offsetof(OfxPlugin, pluginVersionMajor) == 24, "OfxPlugin.pluginVersionMajor");
NIMBREL_OFX_ASSERT(offsetof(OfxPlugin, pluginVersionMinor) == 28, "OfxPlugin.pluginVersionMinor");
NIMBREL_OFX_ASSERT(offsetof(OfxPlugin, setHost) == 32, "OfxPlugin.setHost");
NIMBREL_OFX_ASSERT(offsetof(OfxPlugin, mainEntry) == 40, "OfxPlugin.mainEntry");
/* Two doubles make 16 bytes and two ints make 8. */
NIMBREL_OFX_ASSERT(sizeof(OfxPointD) == 16 && sizeof(OfxPointI) == 8, "point layouts");
NIMBREL_OFX_ASSERT(sizeof(OfxRangeD) == 16, "OfxRangeD layout");
NIMBREL_OFX_ASSERT(sizeof(OfxRectD) == 32 && sizeof(OfxRectI) == 16, "rectangle layouts");
/* Eighteen function pointers at 8 bytes each make 144. */
NIMBREL_OFX_ASSERT(sizeof(OfxPropertySuiteV1) == 144, "property suite layout");
/* Thirteen pointers make 104. */
NIMBREL_OFX_ASSERT(sizeof(OfxImageEffectSuiteV1) == 104, "image effect suite layout");
/* Eighteen pointers make 144. */
NIMBREL_OFX_ASSERT(sizeof(OfxParameterSuiteV1) == 144, "parameter suite layout");
NIMBREL_OFX_ASSERT(sizeof(OfxMemorySuiteV1) == 16, "memory suite layout");
NIMBREL_OFX_ASSERT(sizeof(OfxMessageSuiteV1) == 8, "message suite v1 layout");
/* message plus the two persistent calls make three pointers, 24 bytes. */
NIMBREL_OFX_ASSERT(sizeof(OfxMessageSuiteV2) == 24, "message suite v2 layout");
NIMBREL_OFX_ASSERT(sizeof(OfxProgressSuiteV1) == 24, "progress suite v1 layout");
/* Version 2 changes only a signature, so its size equals version 1's. */
NIMBREL_OFX_ASSERT(sizeof(OfxProgressSuiteV2) == 24, "progress suite v2 layout");
NIMBREL_OFX_ASSERT(sizeof(OfxInteractSuiteV1) == 24, "interact suite layout");
/* Nine pointers make 72. */
NIMBREL_OFX_ASSERT(sizeof(OfxMultiThreadSuiteV1) == 72, "multithread suite layout");
/* Seven pointers make 56. */
NIMBREL_OFX_ASSERT(sizeof(OfxParametricParameterSuiteV1) == 56, "parametric parameter suite layout");
NIMBREL_OFX_ASSERT(sizeof(OfxImageEffectOpenGLRenderSuiteV1) == 24, "OpenGL render suite layout");
/* Four pointers make 32. */
NIMBREL_OFX_ASSERT(sizeof(NukeOfxCameraSuiteV1) == 32, "Nuke camera suite layout");

#undef NIMBREL_OFX_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* NIMBREL_OPENFX_H */
