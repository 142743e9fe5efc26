// The editor's image onto DGL's drawing surface. Apart from the editor's own
// file because Xlib's names clash with DPF's.
#pragma once

#include <cairo.h>

namespace zk::dpf {

// On X11 (`target` an xlib surface of a 24-bit true-colour drawable, red
// highest): `image` put at its origin by the server, as the LV2 UI puts its
// own, and the surface told. False, and nothing done, for any other target.
bool PutOntoXlibSurface(cairo_surface_t* target, cairo_surface_t* image);

}  // namespace zk::dpf
