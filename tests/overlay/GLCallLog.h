#pragma once

// A recording OpenGL for programs that link it in place of the real one: each immediate-mode
// call of the overlay drawing is appended as one text, such as "glBegin GL_LINES",
// "glVertex2f 1 1" or "glColor4f 1 0.5 0 1" (numbers in their shortest form).

#include <string>
#include <vector>

namespace gl_log {

std::vector<std::string>& Calls();

}  // namespace gl_log
