// The plug-in's UI: an X11 window inside the host's (ui:parent), drawn with
// cairo, showing the status window's five lines, the About text and one
// octave of keys marking the scale, the input's note and the generated chord.
// It reads only what the host sends it (port events) and writes only one
// request for the current status, on its first idle call.
//
// Threads: every entry point on the host's UI thread. The UI has its own
// connection to the X server and serves it from the host's idle calls.

#include <lv2/atom/forge.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "lv2/port_layout.h"
#include "lv2/status_message.h"
#include "lv2/ui/status_ui_probe.h"
#include "lv2/ui/status_view.h"
#include "ui/about_text.h"

// Last: Xlib defines macros (Bool, Status) that the LV2 headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

namespace zk::lv2 {
namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 300;
constexpr const char* kWindowName = "zk chord status";

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0.13, 0.14, 0.16};
constexpr Colour kText{0.92, 0.92, 0.90};
constexpr Colour kDim{0.60, 0.62, 0.66};
constexpr Colour kScaleWhite{0.62, 0.80, 0.95};
constexpr Colour kScaleBlack{0.16, 0.38, 0.62};
constexpr Colour kChord{0.98, 0.62, 0.18};
constexpr Colour kDetected{0.92, 0.22, 0.22};

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

class StatusUi {
public:
    // `layout`: the plug-in's, whose port indexes the host hands over.
    StatusUi(const PluginLayout& layout, const StatusUris& uris, LV2UI_Write_Function write,
             LV2UI_Controller controller)
        : layout_(layout), view_(uris), uris_(uris), write_(write), controller_(controller) {}
    ~StatusUi();
    StatusUi(const StatusUi&) = delete;
    StatusUi& operator=(const StatusUi&) = delete;

    // Opens the window in `parent`; false when there is no display.
    bool Open(Window parent, const LV2UI_Resize* resize, LV2_URID_Map* map);
    Window Widget() const { return window_; }

    void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (port >= layout_.portCount) return;
        dirty_ |= view_.PortEvent(layout_.ids[port], size, format, buffer);
    }
    int Idle();

    const StatusView& View() const { return view_; }
    uint32_t DrawCount() const { return drawCount_; }
    void Size(int32_t& width, int32_t& height) const {
        width = width_;
        height = height_;
    }

private:
    void RequestStatus();
    void Draw();
    void DrawKeys(cairo_t* cr, double x, double y, double keyWidth, double keyHeight);

    const PluginLayout& layout_;
    StatusView view_;
    StatusUris uris_;
    LV2_Atom_Forge forge_{};
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    Display* display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    bool trueColour_ = false;  // a 24-bit visual that takes cairo's pixels as they are
    int32_t width_ = kWidth;
    int32_t height_ = kHeight;
    bool requested_ = false;
    bool dirty_ = true;
    uint32_t drawCount_ = 0;
};

StatusUi::~StatusUi() {
    if (display_ != nullptr) {
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        if (window_ != 0) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
}

bool StatusUi::Open(Window parent, const LV2UI_Resize* resize, LV2_URID_Map* map) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    lv2_atom_forge_init(&forge_, map);
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, parent, 0, 0, static_cast<unsigned>(kWidth),
                                  static_cast<unsigned>(kHeight), 0, BlackPixel(display_, screen),
                                  BlackPixel(display_, screen));
    // Named so that a look at the window tree tells this UI from a host's generic controls.
    XStoreName(display_, window_, kWindowName);
    XSelectInput(display_, window_, ExposureMask | StructureNotifyMask);
    // Drawn into an image in memory and put into the window: no cairo state
    // tied to the X connection.
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    const Visual* visual = DefaultVisual(display_, screen);
    trueColour_ = DefaultDepth(display_, screen) >= 24 && visual->red_mask == 0xff0000 &&
                  visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
    XMapWindow(display_, window_);
    XSync(display_, False);  // the window exists for the host's connection too
    if (resize != nullptr) resize->ui_resize(resize->handle, kWidth, kHeight);
    return true;
}

// The plug-in answers a patch:Get on its control input with the status.
void StatusUi::RequestStatus() {
    alignas(8) uint8_t buffer[64];
    lv2_atom_forge_set_buffer(&forge_, buffer, sizeof buffer);
    if (!ForgeStatusRequest(forge_, uris_)) return;
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
    write_(controller_, layout_.IndexOf(kMidiIn), static_cast<uint32_t>(sizeof(LV2_Atom)) + atom->size, uris_.eventTransfer, buffer);
}

int StatusUi::Idle() {
    if (!requested_ && write_ != nullptr) RequestStatus();
    requested_ = true;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            dirty_ = true;
        } else if (event.type == ConfigureNotify) {
            if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
                dirty_ = true;
            }
        }
    }
    if (dirty_) Draw();
    return 0;
}

void StatusUi::DrawKeys(cairo_t* cr, double x, double y, double keyWidth, double keyHeight) {
    // White keys C D E F G A B, then the black keys over their gaps.
    static const int kWhiteClasses[7] = {0, 2, 4, 5, 7, 9, 11};
    static const int kBlackClasses[5] = {1, 3, 6, 8, 10};
    static const double kBlackPositions[5] = {1, 2, 4, 5, 6};  // in white keys from C
    const KeyMarks& marks = view_.Marks();
    const auto mark = [&](int pitchClass, double left, double top, double w, double h) {
        if (marks.chord[pitchClass]) {
            SetColour(cr, kChord);
            cairo_arc(cr, left + w / 2, top + h - w * 0.45, w * 0.28, 0, 6.2832);
            cairo_fill(cr);
        }
        if (marks.detected[pitchClass]) {
            SetColour(cr, kDetected);
            cairo_set_line_width(cr, 3.0);
            cairo_rectangle(cr, left + 2.5, top + 2.5, w - 5, h - 5);
            cairo_stroke(cr);
        }
    };
    for (int i = 0; i < 7; ++i) {
        const double left = x + i * keyWidth;
        const int pitchClass = kWhiteClasses[i];
        SetColour(cr, marks.inScale[pitchClass] ? kScaleWhite : Colour{0.97, 0.97, 0.95});
        cairo_rectangle(cr, left, y, keyWidth - 1, keyHeight);
        cairo_fill(cr);
        mark(pitchClass, left, y, keyWidth - 1, keyHeight);
    }
    const double blackWidth = keyWidth * 0.6;
    const double blackHeight = keyHeight * 0.6;
    for (int i = 0; i < 5; ++i) {
        const double left = x + kBlackPositions[i] * keyWidth - blackWidth / 2;
        const int pitchClass = kBlackClasses[i];
        SetColour(cr, marks.inScale[pitchClass] ? kScaleBlack : Colour{0.05, 0.05, 0.06});
        cairo_rectangle(cr, left, y, blackWidth, blackHeight);
        cairo_fill(cr);
        mark(pitchClass, left, y, blackWidth, blackHeight);
    }
}

void StatusUi::Draw() {
    dirty_ = false;
    ++drawCount_;
    if (!trueColour_ || width_ <= 0 || height_ <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(surface);
    SetColour(cr, kBackground);
    cairo_paint(cr);

    // The About text, a line per line of it.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15);
    SetColour(cr, kText);
    double y = 26;
    char line[sizeof kAboutText];
    for (const char* text = kAboutText; *text != '\0';) {
        const char* end = std::strchr(text, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
        if (length > 0) {
            std::memcpy(line, text, length);
            line[length] = '\0';
            cairo_move_to(cr, 16, y);
            cairo_show_text(cr, line);
            y += 20;
        }
        text += length + (end != nullptr ? 1 : 0);
    }

    // The five lines, labelled as in the status window.
    const StatusTexts& texts = view_.Texts();
    y += 8;
    for (int i = 0; i < kStatusLineCount; ++i) {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 13);
        SetColour(cr, kDim);
        cairo_move_to(cr, 16, y);
        cairo_show_text(cr, kStatusLineLabels[i]);
        cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        SetColour(cr, kText);
        cairo_move_to(cr, 150, y);
        cairo_show_text(cr, texts.lines[i]);
        y += 22;
    }

    // One octave of keys under the lines, as wide as the window allows.
    const double top = y + 4;
    const double keyHeight = height_ - top - 14 > 40 ? height_ - top - 14 : 40;
    double keyWidth = (width_ - 32) / 7.0;
    if (keyWidth > 44) keyWidth = 44;
    DrawKeys(cr, 16, top, keyWidth, keyHeight);

    // The legend beside the keys.
    const double legendX = 16 + 7 * keyWidth + 20;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    const struct {
        Colour colour;
        const char* text;
    } legend[] = {{kScaleWhite, "in the scale"}, {kDetected, "input note"}, {kChord, "generated chord"}};
    for (int i = 0; i < 3; ++i) {
        const double ly = top + 10 + 20 * i;
        SetColour(cr, legend[i].colour);
        cairo_rectangle(cr, legendX, ly, 12, 12);
        cairo_fill(cr);
        SetColour(cr, kDim);
        cairo_move_to(cr, legendX + 18, ly + 11);
        cairo_show_text(cr, legend[i].text);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        const int screen = DefaultScreen(display_);
        XImage* image = XCreateImage(display_, DefaultVisual(display_, screen),
                                     static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, 0,
                                     reinterpret_cast<char*>(cairo_image_surface_get_data(surface)),
                                     static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32,
                                     cairo_image_surface_get_stride(surface));
        if (image != nullptr) {
            // cairo's pixels are 32-bit words in this machine's byte order.
            const uint16_t probe = 1;
            image->byte_order = *reinterpret_cast<const uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
            XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(width_),
                      static_cast<unsigned>(height_));
            image->data = nullptr;  // cairo's
            XDestroyImage(image);
        }
    }
    cairo_surface_destroy(surface);
    XFlush(display_);
}

template <typename T>
const T* Feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, uri) == 0) return static_cast<const T*>(features[i]->data);
    }
    return nullptr;
}

bool HasFeature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, uri) == 0) return true;
    }
    return false;
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    const PluginLayout* layout = LayoutOf(pluginUri);  // either plug-in
    if (layout == nullptr) return nullptr;
    auto* map = const_cast<LV2_URID_Map*>(Feature<LV2_URID_Map>(features, LV2_URID__map));
    if (map == nullptr || !HasFeature(features, LV2_UI__parent)) return nullptr;
    const auto parent = reinterpret_cast<uintptr_t>(Feature<void>(features, LV2_UI__parent));
    StatusUris uris{};
    MapStatusUris(*map, uris);
    auto* ui = new (std::nothrow) StatusUi(*layout, uris, write, controller);
    if (ui == nullptr) return nullptr;
    if (!ui->Open(static_cast<Window>(parent), Feature<LV2UI_Resize>(features, LV2_UI__resize), map)) {
        delete ui;
        return nullptr;
    }
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(ui->Widget()));
    return ui;
}

void Cleanup(LV2UI_Handle handle) { delete static_cast<StatusUi*>(handle); }

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<StatusUi*>(handle)->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle handle) { return static_cast<StatusUi*>(handle)->Idle(); }

const StatusTexts* ProbeTexts(LV2UI_Handle handle) { return &static_cast<StatusUi*>(handle)->View().Texts(); }
const KeyMarks* ProbeMarks(LV2UI_Handle handle) { return &static_cast<StatusUi*>(handle)->View().Marks(); }
uint32_t ProbeDrawCount(LV2UI_Handle handle) { return static_cast<StatusUi*>(handle)->DrawCount(); }
void ProbeSize(LV2UI_Handle handle, int32_t* width, int32_t* height) {
    static_cast<StatusUi*>(handle)->Size(*width, *height);
}

const LV2UI_Idle_Interface kIdle = {Idle};
const StatusUiProbe kProbe = {ProbeTexts, ProbeMarks, ProbeDrawCount, ProbeSize};

const void* ExtensionData(const char* uri) {
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, kStatusUiProbeUri) == 0) return &kProbe;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace
}  // namespace zk::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &zk::lv2::kDescriptor : nullptr;
}
