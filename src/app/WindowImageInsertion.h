#pragma once

#include <functional>

#include "platform/Async.h"
#include "windows/WindowContentViewController.h"

namespace penvarro::app {

// Inserts images dropped on a window outside its editor, or chosen with Insert Image, into the
// document the window shows, at the editor's selection: copied or downloaded by the image
// rules as a drop on the editor is.
platform::Task<void> insertWindowImageDrop(windows::WindowImageDrop drop);

} // namespace penvarro::app
