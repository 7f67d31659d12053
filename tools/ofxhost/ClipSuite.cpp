// The clip functions of the image effect suite: clips of descriptors and instances, host-owned
// images counted until released, and preset regions of definition.

#include <fmt/format.h>

#include "Suites.h"
#include "ofxhost/Host.h"

namespace ofxhost {

// DefineClip keeps an existing clip for a repeated name, so properties the plug-in already set
// survive a second define. The props out-pointer is optional.
OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name, OfxPropertySetHandle* props) {
    OFXHOST_FAULT("clipDefine");
    if (!effect || !name) {
        return kOfxStatErrBadHandle;
    }
    Clip& clip = Effect::FromHandle(effect)->DefineClip(name);
    if (props) {
        *props = clip.mProps.Handle();
    }
    return kOfxStatOK;
}

OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clipHandle,
                        OfxPropertySetHandle* props) {
    OFXHOST_FAULT("clipGetHandle");
    if (!effect || !name || !clipHandle) {
        return kOfxStatErrBadHandle;
    }
    Clip* clip = Effect::FromHandle(effect)->FindClip(name);
    // A name not defined on this effect, or not copied onto this instance from its context
    // descriptor, answers ErrUnknown.
    if (!clip) {
        return kOfxStatErrUnknown;
    }
    *clipHandle = clip->Handle();
    if (props) {
        *props = clip->mProps.Handle();
    }
    return kOfxStatOK;
}

OfxStatus ClipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
    OFXHOST_FAULT("clipGetPropertySet");
    if (!clip || !props) {
        return kOfxStatErrBadHandle;
    }
    *props = Clip::FromHandle(clip)->mProps.Handle();
    return kOfxStatOK;
}

// The whole image whatever the region asked for; a clip without an image answers Failed.
OfxStatus ClipGetImage(OfxImageClipHandle clipHandle, OfxTime time, const OfxRectD*, OfxPropertySetHandle* image) {
    OFXHOST_FAULT("clipGetImage");
    if (!clipHandle || !image) {
        return kOfxStatErrBadHandle;
    }
    Clip& clip = *Clip::FromHandle(clipHandle);
    if (!clip.mImage) {
        return kOfxStatFailed;
    }
    const ImageSpec& spec = *clip.mImage;
    // Each call registers a new property set that the host holds until ClipReleaseImage. Two
    // fetches of one clip are therefore two outstanding images that share the clip's pixels.
    PropertySet& props = Host::Current().AddImage(fmt::format("{} image at {}", clip.mProps.Label(), time));
    props.DeclareInt(kOfxImagePropRowBytes, {spec.mRowBytes});
    // The bounds are the image spec's whole bounds, since the requested region argument is
    // ignored.
    props.DeclareInt(kOfxImagePropBounds, {spec.mBounds.x1, spec.mBounds.y1, spec.mBounds.x2, spec.mBounds.y2});
    props.DeclarePointer(kOfxImagePropData, clip.ImageData());
    props.DeclareString(kOfxImageEffectPropPixelDepth, {spec.mPixelDepth});
    props.DeclareString(kOfxImageEffectPropComponents, {spec.mComponents});
    props.DeclareString(kOfxImageEffectPropPreMultiplication, {spec.mPreMultiplication});
    // The connected flag is copied from the clip's own properties, so an image reports whatever
    // the clip declares.
    props.DeclareInt(kOfxImageClipPropConnected, clip.mProps.Ints(kOfxImageClipPropConnected));
    *image = props.Handle();
    return kOfxStatOK;
}

OfxStatus ClipReleaseImage(OfxPropertySetHandle image) {
    OFXHOST_FAULT("clipReleaseImage");
    // A null handle, or one not currently held, answers BadHandle. This includes a second release
    // of the same image.
    return image && Host::Current().ReleaseImage(image) ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* bounds) {
    OFXHOST_FAULT("clipGetRegionOfDefinition");
    if (!clip || !bounds) {
        return kOfxStatErrBadHandle;
    }
    *bounds = Clip::FromHandle(clip)->mRegionOfDefinition;
    return kOfxStatOK;
}

}  // namespace ofxhost
