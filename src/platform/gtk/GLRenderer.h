#pragma once

#include <optional>
#include <string>

typedef struct _GdkDisplay GdkDisplay;

namespace penvarro::platform::gtk {

// The renderer string of the display's OpenGL (GL_RENDERER, such as "llvmpipe (LLVM 15.0.6,
// 256 bits)" or "Mesa Intel(R) UHD Graphics 620"), read through an OpenGL context made the way
// GTK makes its own. Nothing when no context can be made (no display, OpenGL switched off).
// `display` null: the default display. Main thread only; leaves no context current.
std::optional<std::string> displayGLRenderer(GdkDisplay* display = nullptr);

// Makes the windows of `display` (null: the default display) realized from now on draw with
// GTK's renderer `name` ("cairo", "ngl"). Named on the display, which GTK reads before the
// GSK_RENDERER variable: the environment is left alone, so no thread reading it meets a write
// and no program started from here inherits the choice. Main thread only.
void chooseWindowRenderer(const std::string& name, GdkDisplay* display = nullptr);

} // namespace penvarro::platform::gtk
