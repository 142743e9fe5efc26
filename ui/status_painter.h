// The plug-ins' status view drawn with cairo: the About text, the five lines
// (ui/plugin_view_text.h) and one octave of keys marking the scale, the
// input's note and the chord the voices sound, with their legend. Every
// format's editor draws through it onto whatever surface its window gives.
#pragma once

#include <cairo.h>

#include "ui/plugin_view_text.h"
#include "ui/status_model.h"

namespace zk {

// The view's size as it opens.
constexpr int kStatusViewWidth = 560;
constexpr int kStatusViewHeight = 300;

struct ViewColour {
    double r, g, b;
};
// What lies behind the content: a window can have its server paint it.
constexpr ViewColour kViewBackground{0.13, 0.14, 0.16};

// The content laid out for `width` x `height`, from the origin of `cr`.
void PaintStatus(cairo_t* cr, double width, double height, const ViewTexts& texts, const KeyMarks& marks);

// The editors draw into an image in memory (RGB24), so that every window shows
// the same pixels whatever its own backend. `image` kept when it has the size
// already, made anew otherwise; false, and `image` null, when cairo cannot.
bool KeepViewImage(cairo_surface_t*& image, int width, int height);

}  // namespace zk
