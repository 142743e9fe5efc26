// The CLAP plug-in's editor in our CLAP host, embedded in a window of ours on
// an X display (run under xvfb-run): what its window shows, read from its
// pixels, against the shared status view's own drawing (ui/status_painter.h)
// into an image, which is what the LV2 UI shows for the same lines and marks;
// and the editor opened and closed again and again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <vector>

#include "chain/plugin_controls.h"
#include "tests/dpf/clap_host.h"
#include "ui/status_model.h"
#include "ui/status_painter.h"

// Last: Xlib's macros (Bool, Status) clash with names in other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/x11_display_keeper.h"  // includes Xlib too

namespace zk {
namespace {

using test::ClapInstance;
using test::ClapLibrary;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

// 0xRRGGBB by row.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
};

Pixels Painted(const ViewTexts& texts, const KeyMarks& marks) {
    Pixels p;
    p.width = kStatusViewWidth;
    p.height = kStatusViewHeight;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
    cairo_t* cr = cairo_create(surface);
    PaintStatus(cr, p.width, p.height, texts, marks);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < p.width; ++x) p.rgb.push_back(row[x] & 0xffffffu);
    }
    cairo_surface_destroy(surface);
    return p;
}

// The window's pixels on a 24-bit visual, red highest.
Pixels WindowPixels(Display* display, Window window, int width, int height) {
    Pixels p;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) p.rgb.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
    }
    XDestroyImage(image);
    return p;
}

size_t Differing(const Pixels& a, const Pixels& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) count += a.rgb[i] != b.rgb[i] ? 1 : 0;
    return count + (a.rgb.size() > b.rgb.size() ? a.rgb.size() - b.rgb.size() : b.rgb.size() - a.rgb.size());
}

// Of the pixels where `marked` and `unmarked` differ (one mark's drawing), the
// share at which `shown` has `marked`'s.
double ShareShowingTheMark(const Pixels& shown, const Pixels& marked, const Pixels& unmarked) {
    size_t mark = 0;
    size_t matching = 0;
    for (size_t i = 0; i < marked.rgb.size(); ++i) {
        if (marked.rgb[i] == unmarked.rgb[i]) continue;
        ++mark;
        matching += shown.rgb[i] == marked.rgb[i] ? 1 : 0;
    }
    return mark == 0 ? 0.0 : static_cast<double>(matching) / static_cast<double>(mark);
}

size_t OpenFiles() {
    size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

class ClapEditor : public testing::Test {
protected:
    static void SetUpTestSuite() { library_ = new ClapLibrary(ZKCHORD_CLAP_FILE); }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }

    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display: run under xvfb-run";
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 700, 400, 0, 0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        instance_ = std::make_unique<ClapInstance>(*library_);
        ASSERT_TRUE(instance_->Ready());
        ASSERT_NE(instance_->gui, nullptr);
        ASSERT_NE(instance_->timerSupport, nullptr);
    }
    void TearDown() override {
        instance_.reset();
        if (display_ != nullptr) {
            XDestroyWindow(display_, parent_);
            XCloseDisplay(display_);
        }
    }

    // Created for X11, embedded in the parent and shown, as a host opens an editor.
    void Open() {
        const clap_plugin_t* plugin = instance_->Plugin();
        ASSERT_TRUE(instance_->gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(instance_->gui->create(plugin, CLAP_WINDOW_API_X11, false));
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent_;
        ASSERT_TRUE(instance_->gui->set_parent(plugin, &window));
        ASSERT_TRUE(instance_->gui->show(plugin));
        ASSERT_FALSE(instance_->timers.empty()) << "the editor idles on the host's timer";
    }
    void Close() {
        instance_->gui->hide(instance_->Plugin());
        instance_->gui->destroy(instance_->Plugin());
    }

    // The host's timer ticking while the server handles what the editor asked of it.
    void Idle(int ticks = 12) {
        for (int i = 0; i < ticks; ++i) {
            instance_->FireTimers();
            XSync(display_, False);
            usleep(3000);
        }
    }

    std::vector<Window> Children() const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(display_, parent_, &root, &parent, &children, &count) == 0) return found;
        found.assign(children, children + count);
        if (children != nullptr) XFree(children);
        return found;
    }

    Pixels Shown() {
        const std::vector<Window> children = Children();
        if (children.size() != 1) return {};
        return WindowPixels(display_, children[0], kStatusViewWidth, kStatusViewHeight);
    }

    // `seconds` of a sine at `hz` into both inputs (0 Hz: silence), in blocks.
    void Play(double hz, double seconds) {
        std::vector<float> in(kBlock);
        std::vector<float> outLeft(kBlock);
        std::vector<float> outRight(kBlock);
        const auto blocks = static_cast<int>(seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (uint32_t i = 0; i < kBlock; ++i) {
                const double t = (static_cast<double>(played_) + i) / kRate;
                in[i] = hz > 0.0 ? static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * t)) : 0.0f;
            }
            played_ += kBlock;
            ASSERT_TRUE(instance_->Process(in.data(), in.data(), outLeft.data(), outRight.data(), kBlock));
        }
    }

    // Parameter values given outside processing (the params extension's flush),
    // by control port id: the plug-in's processing publishes no status for them.
    void Flush(const std::vector<std::pair<uint32_t, float>>& values) {
        std::vector<clap_event_param_value_t> events;
        for (const auto& [portId, value] : values) {
            PortInfo info;
            DescribePort(portId, info, nullptr);
            clap_event_param_value_t event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = instance_->ParamId(info.symbol);
            ASSERT_NE(event.param_id, UINT32_MAX) << info.symbol;
            event.note_id = event.port_index = event.channel = event.key = -1;
            event.value = value;
            events.push_back(event);
        }
        clap_input_events_t in{&events,
                               [](const clap_input_events_t* list) {
                                   return static_cast<uint32_t>(
                                       static_cast<const std::vector<clap_event_param_value_t>*>(list->ctx)->size());
                               },
                               [](const clap_input_events_t* list, uint32_t i) {
                                   return &(*static_cast<const std::vector<clap_event_param_value_t>*>(list->ctx))[i]
                                               .header;
                               }};
        clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        instance_->params->flush(instance_->Plugin(), &in, &out);
    }

    static ClapLibrary* library_;
    Display* display_ = nullptr;
    Window parent_ = 0;
    std::unique_ptr<ClapInstance> instance_;
    uint64_t played_ = 0;
};
ClapLibrary* ClapEditor::library_ = nullptr;

TEST_F(ClapEditor, OpensInTheParentAtTheLv2UisSizeAndDrawsTheSharedViewOfTheStatus) {
    ASSERT_TRUE(instance_->Activate(kRate, kBlock));
    Open();
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(instance_->gui->get_size(instance_->Plugin(), &width, &height));
    EXPECT_EQ(width, static_cast<uint32_t>(kStatusViewWidth));
    EXPECT_EQ(height, static_cast<uint32_t>(kStatusViewHeight));
    Idle();
    const std::vector<Window> children = Children();
    ASSERT_EQ(children.size(), 1u) << "one window, embedded in the host's";
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display_, children[0], &attributes), 0);
    EXPECT_EQ(attributes.width, kStatusViewWidth);
    EXPECT_EQ(attributes.height, kStatusViewHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);

    // Nothing processed yet: the machine's defaults, pixel for pixel as the view draws them.
    const StatusModel defaults;
    EXPECT_EQ(Differing(Shown(), Painted(defaults.Texts(), defaults.Marks())), 0u);
    Close();
}

// The settings follow their parameters before any status confirms them, as
// the LV2 UI follows its control ports.
TEST_F(ClapEditor, FollowsTheSettingsParametersAtOnce) {
    ASSERT_TRUE(instance_->Activate(kRate, kBlock));
    Open();
    Idle();
    const std::vector<std::pair<uint32_t, float>> settings = {{kRoot, 9.0f}, {kScale, 1.0f}, {kScaleShift, 2.0f}};
    Flush(settings);
    Idle();
    StatusModel expected;
    for (const auto& [portId, value] : settings) EXPECT_TRUE(expected.SetSetting(portId, value)) << portId;
    const StatusModel defaults;
    const Pixels shown = Shown();
    EXPECT_EQ(Differing(shown, Painted(expected.Texts(), expected.Marks())), 0u);
    EXPECT_GT(Differing(shown, Painted(defaults.Texts(), defaults.Marks())), 0u);
    Close();
}

// The A key marked as the input's note while an A4 sounds, then held (in the
// held colour) once the input is silent, and no other key marked.
TEST_F(ClapEditor, MarksTheInputsNoteWhileAnA4SoundsAndHoldsItWhenTheInputFallsSilent) {
    ASSERT_TRUE(instance_->Activate(kRate, kBlock));
    Open();
    Idle();
    const StatusModel defaults;
    const Pixels unmarked = Painted(defaults.Texts(), defaults.Marks());
    const auto markedAs = [&](int pitchClass, bool held) {
        KeyMarks marks = defaults.Marks();
        marks.detected[pitchClass] = true;
        marks.detectedHeld = held;
        return Painted(defaults.Texts(), marks);
    };
    constexpr int kA = 9;

    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "after the tone" : "during the tone");
        Play(silent ? 0.0 : 440.0, silent ? 0.5 : 1.5);
        Idle();
        const Pixels shown = Shown();
        ASSERT_FALSE(shown.rgb.empty());
        EXPECT_GT(Differing(shown, unmarked), 0u) << "the status changed the view";
        EXPECT_GE(ShareShowingTheMark(shown, markedAs(kA, silent), unmarked), 0.95);
        EXPECT_LT(ShareShowingTheMark(shown, markedAs(kA, !silent), unmarked), 0.5) << "held only while silent";
        for (int pc = 0; pc < 12; ++pc) {
            if (pc == kA) continue;
            EXPECT_LT(ShareShowingTheMark(shown, markedAs(pc, false), unmarked), 0.5) << pc;
        }
    }
    Close();
}

// Every cycle's window goes with it, and nothing stays open.
TEST_F(ClapEditor, OpensAndClosesFiftyTimesLeavingNoWindowOrConnection) {
    ASSERT_TRUE(instance_->Activate(kRate, kBlock));
    // The first opening loads what stays for the process (fonts, cairo's caches).
    Open();
    Idle(2);
    Close();
    const size_t files = OpenFiles();
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        Open();
        Play(440.0, 0.05);
        Idle(2);
        EXPECT_EQ(Children().size(), 1u);
        Close();
        XSync(display_, False);
        EXPECT_TRUE(Children().empty());
        EXPECT_TRUE(instance_->timers.empty());
    }
    EXPECT_EQ(OpenFiles(), files) << "each editor's connection to the X server closed";
}

}  // namespace
}  // namespace zk
