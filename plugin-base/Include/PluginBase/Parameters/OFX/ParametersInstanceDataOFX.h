#pragma once

#include <vector>

#include "openfx/OpenFX.h"

namespace tq {

// An instance's OpenFX handles: the clips and one entry per host parameter index. Entries
// without a handle (groups, parameters the host does not hold) stay zero.
struct ParametersInstanceDataOFX {
    struct InstanceData {
        union Handle {
            OfxParamHandle mParam;
            OfxImageClipHandle mClip;
            NukeOfxCameraHandle mCamera;
        };
        Handle mHandle{nullptr};
        OfxPropertySetHandle mPropertySet = nullptr;
    };

    OfxImageClipHandle mSourceClip = nullptr;
    OfxImageClipHandle mOutput = nullptr;
    NukeOfxCameraHandle mCameraHandle = nullptr;
    OfxPropertySetHandle mCameraPropertySet = nullptr;
    std::vector<InstanceData> mInstanceData;
};

}  // namespace tq
