/*
 * Defines immediate-mode GL entry points with C linkage, so a program linking this file records
 * each call as text instead of drawing. Every call appends to one process-wide list returned by
 * Calls(). Tests read and clear that list themselves.
 */
#include "GLCallLog.h"

#include <GL/gl.h>

#include <fmt/format.h>

namespace gl_log {
namespace {

// Shared by glBegin and glDisable, so a value missing from this list prints as prefixed hex rather
// than a name.
std::string ModeName(GLenum mode) {
    switch (mode) {
    case GL_LINES: return "GL_LINES";
    case GL_LINE_STRIP: return "GL_LINE_STRIP";
    case GL_LINE_LOOP: return "GL_LINE_LOOP";
    case GL_QUADS: return "GL_QUADS";
    case GL_QUAD_STRIP: return "GL_QUAD_STRIP";
    case GL_TRIANGLE_FAN: return "GL_TRIANGLE_FAN";
    case GL_POLYGON_SMOOTH: return "GL_POLYGON_SMOOTH";
    default: return fmt::format("{:#x}", mode);
    }
}

}  // namespace

std::vector<std::string>& Calls() {
    // A function-local static, so the list exists before the first GL call whenever that happens.
    static std::vector<std::string> calls;
    return calls;
}

}  // namespace gl_log

extern "C" {

void glBegin(GLenum mode) { gl_log::Calls().push_back("glBegin " + gl_log::ModeName(mode)); }
void glEnd() { gl_log::Calls().push_back("glEnd"); }
// fmt's default float form is the shortest that round-trips, so 1.0f prints as 1 and 0.5f as 0.5.
void glVertex2f(GLfloat x, GLfloat y) { gl_log::Calls().push_back(fmt::format("glVertex2f {} {}", x, y)); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    gl_log::Calls().push_back(fmt::format("glColor4f {} {} {} {}", r, g, b, a));
}
void glLineWidth(GLfloat width) { gl_log::Calls().push_back(fmt::format("glLineWidth {}", width)); }
void glDisable(GLenum capability) { gl_log::Calls().push_back("glDisable " + gl_log::ModeName(capability)); }

}  // extern "C"
