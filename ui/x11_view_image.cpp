/*
 * Wraps the cairo image's pixels in a temporary XImage, without copying them, and sends the whole
 * of it to the drawable.
 */
#include "ui/x11_view_image.h"

#include <X11/Xutil.h>

#include <cstdint>

namespace zk {

void PutViewImage(Display* display, Visual* visual, int depth, Drawable drawable, GC gc, cairo_surface_t* image,
                  int x, int y) {
    const auto width = static_cast<unsigned>(cairo_image_surface_get_width(image));
    const auto height = static_cast<unsigned>(cairo_image_surface_get_height(image));
    XImage* put = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(image)), width, height, 32,
                               cairo_image_surface_get_stride(image));
    if (put == nullptr) return;
    // cairo's pixels are 32-bit words in this machine's byte order.
    const uint16_t probe = 1;
    // XCreateImage assumes the server's byte order; naming the real one lets Xlib swap where they
    // differ.
    put->byte_order = *reinterpret_cast<const uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
    XPutImage(display, drawable, gc, put, 0, 0, x, y, width, height);
    // XDestroyImage frees the data it finds, and these pixels still belong to the surface.
    put->data = nullptr;  // cairo's
    XDestroyImage(put);
}

}  // namespace zk
