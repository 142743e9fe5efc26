/*
 * Paints the status view from top to bottom with a running y: the About lines, the five status
 * lines, then the keys and their legend in the height that remains. Texts and marks come ready
 * made, so nothing here interprets the status. Colour and font stay set in the cairo context, so
 * each block selects its own before drawing. KeepViewImage stands apart and manages the memory
 * image that an editor can paint into.
 */
#include "ui/status_painter.h"

#include <cstring>

#include "ui/about_text.h"

namespace zk {
namespace {

constexpr ViewColour kText{0.92, 0.92, 0.90};
constexpr ViewColour kDim{0.60, 0.62, 0.66};
constexpr ViewColour kHeld{0.45, 0.46, 0.50};  // a value held from the last voiced input
constexpr ViewColour kScaleWhite{0.62, 0.80, 0.95};
constexpr ViewColour kScaleBlack{0.16, 0.38, 0.62};
constexpr ViewColour kWhiteKey{0.97, 0.97, 0.95};
constexpr ViewColour kBlackKey{0.05, 0.05, 0.06};
constexpr ViewColour kChord{0.98, 0.62, 0.18};
constexpr ViewColour kChordHeld{0.62, 0.50, 0.38};
constexpr ViewColour kDetected{0.92, 0.22, 0.22};
constexpr ViewColour kDetectedHeld{0.58, 0.40, 0.40};

void SetColour(cairo_t* cr, const ViewColour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// The order matters: black keys overlap the white ones, so they are painted second, and each key's
// marks go on right after its fill, which would otherwise cover them.
void DrawKeys(cairo_t* cr, double x, double y, double keyWidth, double keyHeight, const KeyMarks& marks) {
    // White keys C D E F G A B, then the black keys over their gaps.
    static const int kWhiteClasses[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int kBlackClasses[5] = {1, 3, 6, 8, 10};
    // Each number is the white-key boundary a black key is centred on; 3 is left out because E and
    // F have no key between them. With keyWidth 44 the first is 26.4 wide and starts 30.8 from x.
    static const double kBlackPositions[5] = {1, 2, 4, 5, 6};  // in white keys from C
    const auto mark = [&](int pitchClass, double left, double top, double w, double h) {
        if (marks.chord[pitchClass]) {
            SetColour(cr, marks.chordHeld ? kChordHeld : kChord);
            // The dot sits near the key's lower end, since the upper part of a white key is partly
            // hidden by its black neighbours.
            cairo_arc(cr, left + w / 2, top + h - w * 0.45, w * 0.28, 0, 6.2832);
            cairo_fill(cr);
        }
        if (marks.detected[pitchClass]) {
            SetColour(cr, marks.detectedHeld ? kDetectedHeld : kDetected);
            cairo_set_line_width(cr, 3.0);
            cairo_rectangle(cr, left + 2.5, top + 2.5, w - 5, h - 5);
            cairo_stroke(cr);
        }
    };
    for (int i = 0; i < 7; ++i) {
        const double left = x + i * keyWidth;
        const int pitchClass = kWhiteClasses[i];
        SetColour(cr, marks.inScale[pitchClass] ? kScaleWhite : kWhiteKey);
        // One unit narrower than its pitch, so the background shows as a line between white keys.
        cairo_rectangle(cr, left, y, keyWidth - 1, keyHeight);
        cairo_fill(cr);
        mark(pitchClass, left, y, keyWidth - 1, keyHeight);
    }
    const double blackWidth = keyWidth * 0.6;
    const double blackHeight = keyHeight * 0.6;
    for (int i = 0; i < 5; ++i) {
        const double left = x + kBlackPositions[i] * keyWidth - blackWidth / 2;
        const int pitchClass = kBlackClasses[i];
        SetColour(cr, marks.inScale[pitchClass] ? kScaleBlack : kBlackKey);
        cairo_rectangle(cr, left, y, blackWidth, blackHeight);
        cairo_fill(cr);
        mark(pitchClass, left, y, blackWidth, blackHeight);
    }
}

}  // namespace

void PaintStatus(cairo_t* cr, double width, double height, const ViewTexts& texts, const KeyMarks& marks) {
    SetColour(cr, kViewBackground);
    cairo_paint(cr);

    // The About text, a line per line of it.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15);
    SetColour(cr, kText);
    double y = 26;
    // As large as the whole text, so that its longest line fits with a terminator; cairo needs
    // each line as a string of its own.
    char line[sizeof kAboutText];
    for (const char* text = kAboutText; *text != '\0';) {
        const char* end = std::strchr(text, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
        // An empty line draws nothing and leaves y alone, so blank lines in the text take no
        // space.
        if (length > 0) {
            std::memcpy(line, text, length);
            line[length] = '\0';
            cairo_move_to(cr, 16, y);
            cairo_show_text(cr, line);
            y += 20;
        }
        // Steps over the newline only if there was one; after the last line text stops on the
        // terminator, which ends the loop.
        text += length + (end != nullptr ? 1 : 0);
    }

    // The five lines, labelled as in the status window; a held value dimmed.
    y += 8;
    for (int i = 0; i < kStatusLineCount; ++i) {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 13);
        SetColour(cr, kDim);
        cairo_move_to(cr, 16, y);
        cairo_show_text(cr, kStatusLineLabels[i]);
        cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        SetColour(cr, texts.dimmed[i] ? kHeld : kText);
        cairo_move_to(cr, 150, y);
        cairo_show_text(cr, texts.lines[i]);
        y += 22;
    }

    // One octave of keys under the lines, as wide as the window allows.
    const double top = y + 4;
    // Takes what is left above a margin of 14, but at least 40 even if that runs past the bottom.
    // With two About lines top is 188, and a height of 300 gives keys of 98.
    const double keyHeight = height - top - 14 > 40 ? height - top - 14 : 40;
    double keyWidth = (width - 32) / 7.0;
    // The cap leaves room for the legend: at width 560 the division gives about 75, cut to 44, and
    // the legend starts at 344. It takes effect above a width of 340.
    if (keyWidth > 44) keyWidth = 44;
    DrawKeys(cr, 16, top, keyWidth, keyHeight, marks);

    // The legend beside the keys.
    const double legendX = 16 + 7 * keyWidth + 20;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    const struct {
        ViewColour colour;
        const char* text;
    } legend[] = {{kScaleWhite, "in the scale"}, {kDetected, "input note"}, {kChord, "the voices' notes"},
                  {kHeld, "held: the input is silent"}};
    for (int i = 0; i < 4; ++i) {
        const double ly = top + 10 + 20 * i;
        SetColour(cr, legend[i].colour);
        cairo_rectangle(cr, legendX, ly, 12, 12);
        cairo_fill(cr);
        SetColour(cr, kDim);
        cairo_move_to(cr, legendX + 18, ly + 11);
        cairo_show_text(cr, legend[i].text);
    }
}

// True says only that the image is usable, not that it still holds a picture: after a change of
// size it is a new surface to be painted again, and pointers to the old one or its pixels are no
// longer valid.
bool KeepViewImage(cairo_surface_t*& image, int width, int height) {
    if (image != nullptr && cairo_image_surface_get_width(image) == width &&
        cairo_image_surface_get_height(image) == height) {
        return true;
    }
    if (image != nullptr) cairo_surface_destroy(image);
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // cairo reports failure through the status of the surface it returns, not through a null
    // pointer, so a null test would miss it.
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) return true;
    cairo_surface_destroy(image);
    image = nullptr;
    return false;
}

}  // namespace zk
