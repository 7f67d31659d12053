/*
 * Creates an offscreen OpenGL canvas through EGL's surfaceless platform, so drawing can be
 * rendered and read back pixel by pixel. One process-wide display is initialised on first use.
 * Each canvas then picks an RGBA8 pbuffer config, makes its own context current and sets a
 * projection of one unit per pixel. Every setup failure throws a runtime_error carrying the EGL
 * error code.
 */
#include "EglCanvas.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <stdexcept>
#include <string>

namespace overlay_test {
namespace {

// Appends eglGetError() so the message names the failing EGL code; noreturn lets callers skip a
// return value after it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + " (EGL error " + std::to_string(eglGetError()) + ")");
}

EGLDisplay Display() {
    // A function-local static runs the lambda once per program, so every canvas shares one
    // display; if the lambda throws, the next call tries again.
    static const EGLDisplay display = [] {
        const auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            Fail("EGL offers no eglGetPlatformDisplayEXT");
        }
        const EGLDisplay made = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (made == EGL_NO_DISPLAY || !eglInitialize(made, nullptr, nullptr)) {
            Fail("EGL's surfaceless platform is not available");
        }
        return made;
    }();
    return display;
}

EGLConfig ChooseConfig(EGLDisplay display) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with count 0 when nothing matches, hence the second test; only the
    // first match is taken.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
        Fail("EGL has no RGBA8 pbuffer configuration for OpenGL");
    }
    return config;
}

}  // namespace

EglCanvas::EglCanvas(int width, int height) : mWidth(width), mHeight(height) {
    const EGLDisplay display = Display();
    const EGLConfig config = ChooseConfig(display);
    // Desktop OpenGL rather than OpenGL ES, since the setup below uses fixed-function matrix
    // calls.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        Fail("EGL cannot bind OpenGL");
    }
    // The pbuffer matches the canvas size, so Pixel's bounds are the surface's bounds.
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    mSurface = eglCreatePbufferSurface(display, config, size);
    mContext = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (mSurface == EGL_NO_SURFACE || mContext == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, mSurface, mSurface, static_cast<EGLContext>(mContext))) {
        Fail("EGL cannot make an OpenGL context current");
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Maps x 0..width and y 0..height onto the viewport, so a vertex at (3, 2) lands on column 3,
    // row 2 from the bottom.
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Starts transparent black, so untouched pixels read (0, 0, 0, 0).
    Clear(0.0f, 0.0f, 0.0f, 0.0f);
}

EglCanvas::~EglCanvas() {
    const EGLDisplay display = Display();
    // The context is released before it and its surface are destroyed; the shared display stays
    // alive for later canvases.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, static_cast<EGLContext>(mContext));
    eglDestroySurface(display, static_cast<EGLSurface>(mSurface));
}

void EglCanvas::Clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

Rgba EglCanvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) {
        throw std::out_of_range("pixel outside the canvas");
    }
    unsigned char rgba[4] = {};
    // Waits for all queued drawing, so the read sees every earlier call.
    glFinish();
    // Reads one pixel as four bytes, each 0..255, widened into Rgba's ints.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

}  // namespace overlay_test
