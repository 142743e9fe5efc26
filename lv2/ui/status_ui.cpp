// The plug-in's UI: an X11 window inside the host's (ui:parent) showing the
// status view as every plug-in format's editor draws it (ui/status_painter.h),
// painted into an image in memory and put into the window. It reads only what
// the host sends it (port events) and writes only one request for the current
// status, on its first idle call.
//
// Threads: every entry point on the host's UI thread. The UI has its own
// connection to the X server and serves it from the host's idle calls.
//
// The host's process outlives whatever becomes of that connection: X errors
// on it (a parent the host destroyed before cleanup, or one that never
// existed) and its loss are trapped here instead of reaching Xlib's default
// handlers, which end the process. A window of any size costs a bounded
// drawing: only the content's part on screen is drawn, into a kept surface.

#include <lv2/atom/forge.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "lv2/lv2_ports.h"
#include "lv2/status_message.h"
#include "lv2/ui/status_ui_probe.h"
#include "lv2/ui/status_view.h"
#include "ui/status_painter.h"

// Last: Xlib defines macros (Bool, Status) that the LV2 headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include "ui/x11_view_image.h"

namespace zk::lv2 {
namespace {

constexpr int kWidth = kStatusViewWidth;
constexpr int kHeight = kStatusViewHeight;
// The content's largest size: a bigger window shows the server's background
// around it, so that drawing costs the same at any size.
constexpr int kMostContentWidth = 2 * kWidth;
constexpr int kMostContentHeight = 2 * kHeight;
constexpr const char* kWindowName = "zk chord status";

// The pixel of a colour on a visual with 8 bits per channel, red highest.
unsigned long TrueColourPixel(const ViewColour& c) {
    const auto channel = [](double v) { return static_cast<unsigned long>(std::lround(v * 255.0)); };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// One UI's connection as the error handlers see it.
struct TrappedConnection {
    Display* display = nullptr;
    unsigned long errors = 0;  // X errors on it since it was trapped
    bool lost = false;         // the connection broke: Xlib will do nothing more on it
    TrappedConnection* next = nullptr;
};

// Xlib's error handlers belong to the process (the host and its other
// plug-ins): while any UI is open, ours take the errors of the UIs' own
// connections and pass every other one to the handler installed before them.
struct ErrorTrap {
    std::mutex mutex;  // handlers may run on a host's other threads
    TrappedConnection* connections = nullptr;
    XErrorHandler previousError = nullptr;
    XIOErrorHandler previousIoError = nullptr;
};

ErrorTrap& Trap() {
    static ErrorTrap trap;
    return trap;
}

// Under the trap's lock.
TrappedConnection* Trapped(Display* display) {
    for (TrappedConnection* c = Trap().connections; c != nullptr; c = c->next) {
        if (c->display == display) return c;
    }
    return nullptr;
}

int OnXError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(Trap().mutex);
        if (TrappedConnection* connection = Trapped(display)) {
            ++connection->errors;
            return 0;
        }
        previous = Trap().previousError;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

// Xlib calls this, then the connection's exit handler, which ends the process
// unless replaced: for a UI's connection, both return.
int OnXIoError(Display* display) {
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(Trap().mutex);
        if (TrappedConnection* connection = Trapped(display)) {
            connection->lost = true;
            return 0;
        }
        previous = Trap().previousIoError;
    }
    return previous != nullptr ? previous(display) : 0;
}

void OnLostConnection(Display*, void* data) {
    std::lock_guard<std::mutex> lock(Trap().mutex);
    static_cast<TrappedConnection*>(data)->lost = true;
}

void TrapConnection(TrappedConnection& connection) {
    std::lock_guard<std::mutex> lock(Trap().mutex);
    ErrorTrap& trap = Trap();
    if (trap.connections == nullptr) {
        trap.previousError = XSetErrorHandler(OnXError);
        trap.previousIoError = XSetIOErrorHandler(OnXIoError);
    }
    connection.next = trap.connections;
    trap.connections = &connection;
    XSetIOErrorExitHandler(connection.display, OnLostConnection, &connection);
}

// After the last UI, the handlers that were there before, unless someone
// installed others over ours meanwhile: theirs stay.
void ReleaseConnection(TrappedConnection& connection) {
    std::lock_guard<std::mutex> lock(Trap().mutex);
    ErrorTrap& trap = Trap();
    for (TrappedConnection** c = &trap.connections; *c != nullptr; c = &(*c)->next) {
        if (*c == &connection) {
            *c = connection.next;
            break;
        }
    }
    if (trap.connections != nullptr) return;
    const XErrorHandler current = XSetErrorHandler(trap.previousError);
    if (current != OnXError) XSetErrorHandler(current);
    const XIOErrorHandler currentIo = XSetIOErrorHandler(trap.previousIoError);
    if (currentIo != OnXIoError) XSetIOErrorHandler(currentIo);
}

// A rectangle in the UI window's coordinates.
struct Area {
    int32_t x, y, width, height;
    bool Empty() const { return width <= 0 || height <= 0; }
};

Area Intersect(const Area& a, const Area& b) {
    const int32_t left = std::max(a.x, b.x);
    const int32_t top = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.width, b.x + b.width);
    const int32_t bottom = std::min(a.y + a.height, b.y + b.height);
    return Area{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

class StatusUi {
public:
    // `layout`: the plug-in's, whose port indexes the host hands over.
    StatusUi(const PluginLayout& layout, const StatusUris& uris, LV2UI_Write_Function write,
             LV2UI_Controller controller)
        : layout_(layout), view_(uris), uris_(uris), write_(write), controller_(controller) {}
    ~StatusUi();
    StatusUi(const StatusUi&) = delete;
    StatusUi& operator=(const StatusUi&) = delete;

    // Opens the window in `parent`; false when there is no display or no such parent.
    bool Open(Window parent, const LV2UI_Resize* resize, LV2_URID_Map* map);
    Window Widget() const { return window_; }

    void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (port >= layout_.portCount) return;
        dirty_ |= view_.PortEvent(layout_.ids[port], size, format, buffer);
    }
    // Non-zero once there is nothing left to show (the window or the connection went).
    int Idle();

    const StatusView& View() const { return view_; }
    uint32_t DrawCount() const { return drawCount_; }
    void Size(int32_t& width, int32_t& height) const {
        width = width_;
        height = height_;
    }
    void SurfaceSize(int32_t& width, int32_t& height) const {
        width = surface_ != nullptr ? cairo_image_surface_get_width(surface_) : 0;
        height = surface_ != nullptr ? cairo_image_surface_get_height(surface_) : 0;
    }

private:
    bool Shown() const { return !connection_.lost && window_ != 0; }
    bool FollowParent(Window parent);
    void ReadEvents();
    void Handle(const XEvent& event);
    void RequestStatus();
    Area DrawnArea() const;
    void Draw();
    void Show(const Area& area);

    const PluginLayout& layout_;
    StatusView view_;
    StatusUris uris_;
    LV2_Atom_Forge forge_{};
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    Display* display_ = nullptr;
    TrappedConnection connection_;
    Window parent_ = 0;
    Window window_ = 0;  // 0 once destroyed with its parent
    GC gc_ = nullptr;
    bool trueColour_ = false;  // a 24-bit visual that takes cairo's pixels as they are
    int32_t x_ = 0;            // the window's place in the parent
    int32_t y_ = 0;
    int32_t width_ = kWidth;
    int32_t height_ = kHeight;
    int32_t parentWidth_ = 0;
    int32_t parentHeight_ = 0;
    cairo_surface_t* surface_ = nullptr;  // the drawn area's pixels, kept from one drawing to the next
    bool requested_ = false;
    bool dirty_ = true;
    uint32_t drawCount_ = 0;
};

StatusUi::~StatusUi() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (display_ == nullptr) return;
    // Events already here may tell that the host destroyed the parent (and so
    // the window); errors of a host that does so meanwhile are trapped.
    if (!connection_.lost) ReadEvents();
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    if (Shown()) XDestroyWindow(display_, window_);
    XSync(display_, False);
    XCloseDisplay(display_);
    ReleaseConnection(connection_);
}

// Watches the parent (its size clips the drawing; its end is the window's).
bool StatusUi::FollowParent(Window parent) {
    XWindowAttributes attributes;
    if (parent == 0 || XGetWindowAttributes(display_, parent, &attributes) == 0) return false;
    parent_ = parent;
    parentWidth_ = attributes.width;
    parentHeight_ = attributes.height;
    XSelectInput(display_, parent, StructureNotifyMask);
    return true;
}

bool StatusUi::Open(Window parent, const LV2UI_Resize* resize, LV2_URID_Map* map) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    connection_.display = display_;
    TrapConnection(connection_);
    lv2_atom_forge_init(&forge_, map);
    // A parent that does not exist is refused now, not met as errors later.
    if (!FollowParent(parent)) return false;
    const int screen = DefaultScreen(display_);
    const Visual* visual = DefaultVisual(display_, screen);
    trueColour_ = DefaultDepth(display_, screen) >= 24 && visual->red_mask == 0xff0000 &&
                  visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
    // The server paints the background itself wherever nothing is drawn.
    const unsigned long background = trueColour_ ? TrueColourPixel(kViewBackground) : BlackPixel(display_, screen);
    window_ = XCreateSimpleWindow(display_, parent, 0, 0, static_cast<unsigned>(kWidth),
                                  static_cast<unsigned>(kHeight), 0, BlackPixel(display_, screen), background);
    // Named so that a look at the window tree tells this UI from a host's generic controls.
    XStoreName(display_, window_, kWindowName);
    XSelectInput(display_, window_, ExposureMask | StructureNotifyMask);
    // Drawn into an image in memory and put into the window: no cairo state
    // tied to the X connection.
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapWindow(display_, window_);
    XSync(display_, False);  // the window exists for the host's connection too
    // The parent went between the look and the window.
    if (connection_.errors != 0 || connection_.lost) return false;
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

void StatusUi::ReadEvents() {
    while (!connection_.lost && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        Handle(event);
    }
}

void StatusUi::Handle(const XEvent& event) {
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) dirty_ = true;
            break;
        case ConfigureNotify: {
            const XConfigureEvent& c = event.xconfigure;
            if (c.window == window_) {
                dirty_ |= c.x != x_ || c.y != y_ || c.width != width_ || c.height != height_;
                x_ = c.x;
                y_ = c.y;
                width_ = c.width;
                height_ = c.height;
            } else if (c.window == parent_) {
                dirty_ |= c.width != parentWidth_ || c.height != parentHeight_;
                parentWidth_ = c.width;
                parentHeight_ = c.height;
            }
            break;
        }
        case ReparentNotify:
            if (event.xreparent.window == window_) {
                x_ = event.xreparent.x;
                y_ = event.xreparent.y;
                if (!FollowParent(event.xreparent.parent)) parent_ = 0;
                dirty_ = true;
            }
            break;
        case DestroyNotify:
            // The parent went, and the window with it.
            if (event.xdestroywindow.window == window_ || event.xdestroywindow.window == parent_) {
                window_ = 0;
                parent_ = 0;
            }
            break;
        default:
            break;
    }
}

int StatusUi::Idle() {
    if (!requested_ && write_ != nullptr) RequestStatus();
    requested_ = true;
    if (Shown()) ReadEvents();
    if (!Shown()) return 1;
    if (dirty_) Draw();
    return 0;
}

// The content's part on screen: the window, less what lies beyond the
// content's largest size, outside the parent or off the screen.
Area StatusUi::DrawnArea() const {
    Area area{0, 0, std::min(width_, kMostContentWidth), std::min(height_, kMostContentHeight)};
    if (parent_ != 0) area = Intersect(area, Area{-x_, -y_, parentWidth_, parentHeight_});
    const int screen = DefaultScreen(display_);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (XTranslateCoordinates(display_, window_, RootWindow(display_, screen), 0, 0, &rootX, &rootY, &child) != 0) {
        area = Intersect(area, Area{-rootX, -rootY, DisplayWidth(display_, screen), DisplayHeight(display_, screen)});
    }
    return area;
}

void StatusUi::Draw() {
    dirty_ = false;
    ++drawCount_;
    if (!trueColour_ || width_ <= 0 || height_ <= 0) return;
    const Area area = DrawnArea();
    if (area.Empty() || !KeepViewImage(surface_, area.width, area.height)) return;
    cairo_t* cr = cairo_create(surface_);
    cairo_translate(cr, -area.x, -area.y);
    PaintStatus(cr, std::min(width_, kMostContentWidth), std::min(height_, kMostContentHeight), view_.Texts(),
                view_.Marks());
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    Show(area);
}

// Puts the surface's pixels into the window at `area`.
void StatusUi::Show(const Area& area) {
    const int screen = DefaultScreen(display_);
    PutViewImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), window_, gc_, surface_,
                 area.x, area.y);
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

const ViewTexts* ProbeTexts(LV2UI_Handle handle) { return &static_cast<StatusUi*>(handle)->View().Texts(); }
const KeyMarks* ProbeMarks(LV2UI_Handle handle) { return &static_cast<StatusUi*>(handle)->View().Marks(); }
uint32_t ProbeDrawCount(LV2UI_Handle handle) { return static_cast<StatusUi*>(handle)->DrawCount(); }
void ProbeSize(LV2UI_Handle handle, int32_t* width, int32_t* height) {
    static_cast<StatusUi*>(handle)->Size(*width, *height);
}
void ProbeSurfaceSize(LV2UI_Handle handle, int32_t* width, int32_t* height) {
    static_cast<StatusUi*>(handle)->SurfaceSize(*width, *height);
}

const LV2UI_Idle_Interface kIdle = {Idle};
const StatusUiProbe kProbe = {ProbeTexts, ProbeMarks, ProbeDrawCount, ProbeSize, ProbeSurfaceSize};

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
