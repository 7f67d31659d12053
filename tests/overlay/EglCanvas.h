#pragma once

// An offscreen RGBA8 OpenGL canvas on EGL's surfaceless platform (Mesa llvmpipe), current on
// the calling thread while it lives, with a projection of one unit per pixel: x from 0 at the
// left, y from 0 at the bottom. The EGL display is made once per program and never terminated
// (terminating it unloads the driver under LeakSanitizer). A missing platform throws.

#include <array>
#include <cstdint>

namespace overlay_test {

using Rgba = std::array<int, 4>;

class EglCanvas {
public:
    EglCanvas(int width, int height);
    ~EglCanvas();
    EglCanvas(const EglCanvas&) = delete;
    EglCanvas& operator=(const EglCanvas&) = delete;

    void Clear(float r, float g, float b, float a);
    // The pixel at column x and row y, rows counted from the bottom.
    Rgba Pixel(int x, int y) const;

private:
    int mWidth;
    int mHeight;
    void* mContext;
    void* mSurface;
};

}  // namespace overlay_test
