// Nuke's camera suite, offered only when the host acts as Nuke: cameras are defined on
// descriptors by name and found again on instances.

#include "Suites.h"
#include "ofxhost/Host.h"

namespace ofxhost {
namespace {

// The functions in table order: define a camera on an effect, get a camera's handle by name, get a
// camera's property set, and get a parameter value, which answers Unsupported for every call. The
// first three run OFXHOST_FAULT before checking their pointers.
const NukeOfxCameraSuiteV1 kCameraSuite = {
    [](OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props) {
        OFXHOST_FAULT("cameraDefine");
        if (!effect || !name) {
            return kOfxStatErrBadHandle;
        }
        // DefineCamera hands back the existing camera for a repeated name, so a second define
        // returns the same property set. The props out-pointer is optional.
        Camera& camera = Effect::FromHandle(effect)->DefineCamera(name);
        if (props) {
            *props = camera.mProps.Handle();
        }
        return kOfxStatOK;
    },
    [](OfxImageEffectHandle effect, const char* name, NukeOfxCameraHandle* handle, OfxPropertySetHandle* props) {
        OFXHOST_FAULT("cameraGetHandle");
        if (!effect || !name || !handle) {
            return kOfxStatErrBadHandle;
        }
        // A name never defined on this effect answers ErrUnknown. Instances hold the cameras
        // CreateInstance copied from the context descriptor.
        Camera* camera = Effect::FromHandle(effect)->FindCamera(name);
        if (!camera) {
            return kOfxStatErrUnknown;
        }
        *handle = camera->Handle();
        if (props) {
            *props = camera->mProps.Handle();
        }
        return kOfxStatOK;
    },
    [](NukeOfxCameraHandle camera, OfxPropertySetHandle* props) {
        OFXHOST_FAULT("cameraGetPropertySet");
        if (!camera || !props) {
            return kOfxStatErrBadHandle;
        }
        *props = Camera::FromHandle(camera)->mProps.Handle();
        return kOfxStatOK;
    },
    [](NukeOfxCameraHandle, const char*, double, double*, int) { return kOfxStatErrUnsupported; },
};

}  // namespace

const NukeOfxCameraSuiteV1& NukeCameraSuite() { return kCameraSuite; }

}  // namespace ofxhost
