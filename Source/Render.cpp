#include "Render.h"

#include <utility>

#include <fmt/format.h>

#include "Nimbrel/GaussianSplatRenderer.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/Device.h"

namespace {

// The tile's edges as distances from the frame centre in full-resolution pixels, scaled by the
// film back: x0 at the tile's first column, x1 past its last; y0 and y1 likewise for rows.
struct TileBounds {
    float x0 = 0.0f;
    float x1 = 0.0f;
    float y0 = 0.0f;
    float y1 = 0.0f;
};

TileBounds GetTileBounds(const tq::DrawInfo& info) {
    const tq::CameraInfo& camera = info.mCameraInfo;
    const float halfWidth = float(double(info.mFullWidth) / 2.0);
    const float halfHeight = float(double(info.mFullHeight) / 2.0);
    float kx = 1.0f;
    float ky = 1.0f;
    if (camera.mUseNukeParameters != 0) {
        kx = camera.mNuke.mHorizontalAperture / float(info.mFullWidth);
        ky = camera.mNuke.mVerticalAperture / float(info.mFullHeight);
    }
    const float px = float(info.mPivotX);
    const float py = float(info.mPivotY);
    const float ow = float(info.mOutputWidth);
    const float oh = float(info.mOutputHeight);
    TileBounds bounds;
    bounds.x0 = kx * (halfWidth - px / info.mScaleX);
    bounds.x1 = kx * (halfWidth - (px + ow) / info.mScaleX);
    bounds.y0 = ky * (halfHeight - py / info.mScaleY);
    bounds.y1 = ky * (halfHeight - (py + oh) / info.mScaleY);
    return bounds;
}

// Equal clip planes or a zero aperture would divide by zero in the matrix.
void CheckCamera(const tq::CameraInfo& camera) {
    if (camera.mFar == camera.mNear) {
        TQ_THROW(1, fmt::format("Camera clip planes must differ: near {} and far {}.", camera.mNear, camera.mFar));
    }
    if (camera.mUseNukeParameters != 0 &&
        (camera.mNuke.mHorizontalAperture == 0.0f || camera.mNuke.mVerticalAperture == 0.0f)) {
        TQ_THROW(1, "Camera apertures must not be 0.");
    }
}

glm::mat4 PerspectiveMatrix(const TileBounds& b, float focal, float n, float f) {
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f * focal / (b.x0 - b.x1);
    m[2][0] = (b.x0 + b.x1) / (b.x0 - b.x1);
    m[1][1] = 2.0f * focal / (b.y0 - b.y1);
    m[2][1] = (b.y0 + b.y1) / (b.y0 - b.y1);
    m[2][2] = (f + n) / (f - n);
    m[3][2] = -2.0f * f * n / (f - n);
    m[2][3] = 1.0f;
    return m;
}

// Depth 0 at the near plane and 1 at the far one; the translation places the tile as the
// perspective matrix does, its edges at -1 and 1.
glm::mat4 OrthographicMatrix(const TileBounds& b, float n, float f) {
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f / (b.x0 - b.x1);
    m[1][1] = 2.0f / (b.y0 - b.y1);
    m[2][2] = 1.0f / (f - n);
    m[3][0] = (b.x0 + b.x1) / (b.x0 - b.x1);
    m[3][1] = (b.y0 + b.y1) / (b.y0 - b.y1);
    m[3][2] = -n / (f - n);
    m[3][3] = 1.0f;
    return m;
}

}  // namespace

glm::mat4 GetProjectionMatrix(const tq::DrawInfo& drawInfo) {
    TileBounds bounds = GetTileBounds(drawInfo);
    if (drawInfo.mNativeOrigin == tq::NativeOrigin::Center) {
        TQ_THROW(1, "Unsupported native origin tq::NativeOrigin::Center.");
    }
    if (drawInfo.mNativeOrigin == tq::NativeOrigin::TopLeft) {
        std::swap(bounds.y0, bounds.y1);
    }
    const tq::CameraInfo& camera = drawInfo.mCameraInfo;
    const tq::CameraType type = camera.mCameraType;
    if (type != tq::CameraType::None && type != tq::CameraType::Perspective && type != tq::CameraType::Orthographic) {
        TQ_THROW(1, fmt::format("Unknown camera type of {}", int32_t(type)));
    }
    CheckCamera(camera);
    if (type == tq::CameraType::Orthographic) {
        return OrthographicMatrix(bounds, camera.mNear, camera.mFar);
    }
    return PerspectiveMatrix(bounds, camera.mFocalLength, camera.mNear, camera.mFar);
}

GaussianSplatRenderer& GetCachedGaussianSplatRenderer(tq::render::Device& device) {
    tq::render::Device::Context& context = device.GetCurrentThreadContext();
    if (!context.mDeviceCache) {
        context.mDeviceCache = tq::MakeUnique<Cache>();
    }
    Cache& cache = dynamic_cast<Cache&>(*context.mDeviceCache);
    if (!cache.mRenderer) {
        cache.mRenderer = tq::MakeUnique<GaussianSplatRenderer>(device);
    }
    return *cache.mRenderer;
}

tq::UniquePtr<tq::render::CommandList> Render(tq::render::Device& device, const tq::DrawInfo& drawInfo,
                                              const std::vector<ModelInfo>& models, tq::render::Texture& target) {
    const glm::mat4 view = drawInfo.mCameraInfo.mView;
    const glm::mat4 projection = GetProjectionMatrix(drawInfo);
    return GetCachedGaussianSplatRenderer(device).SortAndRenderSplats(device, view, projection, drawInfo, models,
                                                                     target);
}
