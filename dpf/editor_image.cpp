/*
 * Copies a cairo image into an X11 drawable with Xlib calls, once the target's type, depth and
 * colour masks fit; otherwise the caller has to draw it.
 */
#include "dpf/editor_image.h"

#include <cairo-xlib.h>

#include "ui/x11_view_image.h"

namespace zk::dpf {

bool PutOntoXlibSurface(cairo_surface_t* target, cairo_surface_t* image) {
    // The type is tested first: the xlib getters apply only to xlib surfaces.
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB || cairo_xlib_surface_get_depth(target) != 24) {
        return false;
    }
    Visual* visual = cairo_xlib_surface_get_visual(target);
    if (visual == nullptr || visual->red_mask != 0xff0000 || visual->green_mask != 0x00ff00 ||
        visual->blue_mask != 0x0000ff) {
        return false;
    }
    Display* display = cairo_xlib_surface_get_display(target);
    const Drawable drawable = cairo_xlib_surface_get_drawable(target);
    // Finishes cairo's pending drawing before Xlib writes to the same drawable.
    cairo_surface_flush(target);
    GC gc = XCreateGC(display, drawable, 0, nullptr);
    PutViewImage(display, visual, 24, drawable, gc, image, 0, 0);
    XFreeGC(display, gc);
    cairo_surface_mark_dirty(target);
    return true;
}

}  // namespace zk::dpf
