// The status view's image (ui/status_painter.h, RGB24) put into an X drawable
// by the server's XPutImage, the way the editors show it on X11: the pixels
// as cairo drew them, and nothing of cairo's own kept for the connection.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

namespace zk {

// Into `drawable` at (x, y), whole; `visual` and `depth` the drawable's: a
// 24-bit true-colour visual, red highest (what the caller checks).
void PutViewImage(Display* display, Visual* visual, int depth, Drawable drawable, GC gc, cairo_surface_t* image,
                  int x, int y);

}  // namespace zk
