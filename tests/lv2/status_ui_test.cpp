// The status UI as a host sees it: loaded from the bundle's shared object,
// instantiated through lv2ui_descriptor with urid:map, ui:parent (a window of
// our own) and ui:idleInterface, fed scripted port events; what it shows is
// read through its probe interface. Needs an X display (run under xvfb-run).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lv2/lv2_ports.h"
#include "lv2/status_message.h"
#include "lv2/ui/status_ui_probe.h"
#include "tests/lv2/urid_map.h"

// Last: Xlib's macros (Bool, Status) clash with names in the LV2 headers.
#include <X11/Xlib.h>
#include "tests/x11_display_keeper.h"  // includes Xlib too

namespace zk::lv2 {
namespace {

using test::UridMap;

struct Write {
    uint32_t port;
    uint32_t protocol;
    std::vector<uint8_t> bytes;
};

// The host: its display, the parent window, the loaded UI library.
class UiHost : public testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display: run under xvfb-run";
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 700, 400, 0, 0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        // Kept mapped after dlclose: cairo and fontconfig, loaded with the UI,
        // keep process-wide caches that a leak check would count once unloaded.
        library_ = dlopen(ZKCHORD_LV2_BUNDLE "/zkchord_ui.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library_, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor_ = entry(0);
        ASSERT_NE(descriptor_, nullptr);
        EXPECT_EQ(entry(1), nullptr);
        EXPECT_STREQ(descriptor_->URI, kUiUri);
        idle_ = static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface));
        probe_ = static_cast<const StatusUiProbe*>(descriptor_->extension_data(kStatusUiProbeUri));
        ASSERT_NE(idle_, nullptr);
        ASSERT_NE(probe_, nullptr);
        MapStatusUris(urids_.map, uris_);
        lv2_atom_forge_init(&forge_, &urids_.map);
    }
    void TearDown() override {
        if (library_ != nullptr) dlclose(library_);
        if (display_ != nullptr) {
            XDestroyWindow(display_, parent_);
            XCloseDisplay(display_);
        }
    }

    static void WriteFunction(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                              const void* buffer) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        static_cast<UiHost*>(controller)->writes.push_back(Write{port, protocol, {bytes, bytes + size}});
    }

    // In `in`, or the fixture's parent.
    LV2UI_Handle Open(LV2UI_Widget* widget, bool withParent = true, const char* pluginUri = kPluginUri,
                      Window in = 0) {
        const LV2_Feature map{LV2_URID__map, &urids_.map};
        const LV2_Feature parent{LV2_UI__parent,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(in != 0 ? in : parent_))};
        const LV2_Feature idle{LV2_UI__idleInterface, nullptr};
        const LV2_Feature* features[] = {&map, withParent ? &parent : &idle, &idle, nullptr};
        return descriptor_->instantiate(descriptor_, pluginUri, ZKCHORD_LV2_BUNDLE "/", WriteFunction, this,
                                        widget, features);
    }

    // Serves the UI as a host's idle timer does, once the server has seen our requests.
    void Idle(LV2UI_Handle ui) {
        XSync(display_, False);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(idle_->idle(ui), 0);
            XSync(display_, False);
        }
    }

    void SendStatus(LV2UI_Handle ui, const StatusMessage& message) {
        uint8_t buffer[1024];
        lv2_atom_forge_set_buffer(&forge_, buffer, sizeof buffer);
        ASSERT_TRUE(ForgeStatus(forge_, uris_, message));
        const auto size = static_cast<uint32_t>(lv2_atom_total_size(reinterpret_cast<const LV2_Atom*>(buffer)));
        descriptor_->port_event(ui, kNotifyOut, size, uris_.eventTransfer, buffer);
    }

    void SendControl(LV2UI_Handle ui, uint32_t port, float value) {
        descriptor_->port_event(ui, port, sizeof value, 0, &value);
    }

    Window NewWindow(int width, int height) {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0,
                                                  static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }

    std::vector<std::string> Lines(LV2UI_Handle ui) const {
        const ViewTexts* texts = probe_->texts(ui);
        return std::vector<std::string>(texts->lines, texts->lines + kStatusLineCount);
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    void* library_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    const StatusUiProbe* probe_ = nullptr;
    UridMap urids_;
    StatusUris uris_{};
    LV2_Atom_Forge forge_{};
    std::vector<Write> writes;
};

// The default chord over a held A4, as the render tool's --status shows it.
StatusMessage HeldA4() {
    StatusMessage m = DefaultStatusMessage();
    m.currentHz = 439.29f;
    m.detectedNote = 57;
    m.trackCount = 3;
    m.notes[0] = 60;
    m.notes[1] = 64;
    m.notes[2] = 67;
    return m;
}

TEST_F(UiHost, EmbedsInTheParentAsksOnceForTheStatusAndShowsWhatItIsSent) {
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = Open(&widget);
    ASSERT_NE(ui, nullptr);
    // The widget is a child of the parent the host gave.
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(display_, static_cast<Window>(reinterpret_cast<uintptr_t>(widget)), &root, &parent,
                         &children, &count), 0);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(parent, parent_);

    // Its first idle call asks the plug-in for the status, on the control input.
    Idle(ui);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, kMidiIn);
    EXPECT_EQ(writes[0].protocol, uris_.eventTransfer);
    EXPECT_TRUE(IsStatusRequest(writes[0].bytes.data(), static_cast<uint32_t>(writes[0].bytes.size()), uris_));
    EXPECT_GE(probe_->drawCount(ui), 1u) << "drawn on its first expose";

    // Before any message, and with no pitch: "-".
    EXPECT_EQ(Lines(ui), (std::vector<std::string>{"1 2 3 4 5 6 7 ", "C D E F G A B", "-", "-", "-"}));

    SendStatus(ui, HeldA4());
    const uint32_t draws = probe_->drawCount(ui);
    Idle(ui);
    EXPECT_EQ(Lines(ui), (std::vector<std::string>{"1 2 3 4 5 6 7 ", "C D E F G A B", "1 3 5 ",
                                                   "A4 -2.8 cents (439.29 Hz)", "A4 C5 E5"}));
    EXPECT_GT(probe_->drawCount(ui), draws) << "a new status is drawn";
    const KeyMarks* marks = probe_->marks(ui);
    for (int pc = 0; pc < 12; ++pc) {
        EXPECT_EQ(marks->detected[pc], pc == 9) << pc;
        EXPECT_EQ(marks->chord[pc], pc == 9 || pc == 0 || pc == 4) << pc;
    }

    // A changed scale on its control port, then shifted by the next message.
    SendControl(ui, kScale, 1.0f);  // Harm.Minor
    SendControl(ui, kRoot, 9.0f);   // A
    Idle(ui);
    EXPECT_EQ(Lines(ui)[1], "A B C D E F G#");
    StatusMessage shifted = HeldA4();
    shifted.scale = 1;
    shifted.root = 9;
    shifted.scaleShift = 2;
    SendStatus(ui, shifted);
    Idle(ui);
    EXPECT_EQ(Lines(ui)[1], "A B C# D F F# G#");  // rotated to its third step
    const std::vector<std::string> voiced = Lines(ui);
    EXPECT_FALSE(probe_->texts(ui)->dimmed[kInputPitchLine]);

    // The input falls silent: its last pitch and that pitch's chord stay, dimmed, and so does its key.
    shifted.currentHz = 0.0f;
    shifted.detectedNote = 0;
    SendStatus(ui, shifted);
    Idle(ui);
    EXPECT_EQ(Lines(ui), voiced);
    EXPECT_TRUE(probe_->texts(ui)->dimmed[kInputPitchLine]);
    EXPECT_TRUE(probe_->texts(ui)->dimmed[kChordLine]);
    for (int pc = 0; pc < 12; ++pc) EXPECT_EQ(probe_->marks(ui)->detected[pc], pc == 9) << pc;
    EXPECT_TRUE(probe_->marks(ui)->detectedHeld);

    // In PitchShift mode the chord is the tracks' own notes, whatever the input.
    shifted.mode = 0;
    SendStatus(ui, shifted);
    Idle(ui);
    EXPECT_EQ(Lines(ui)[kChordLine], "C5 E5 G5");
    EXPECT_FALSE(probe_->texts(ui)->dimmed[kChordLine]);
    for (int pc = 0; pc < 12; ++pc) EXPECT_EQ(probe_->marks(ui)->chord[pc], pc == 0 || pc == 4 || pc == 7) << pc;

    // Garbage on the notify port and on other ports changes nothing.
    const std::vector<std::string> before = Lines(ui);
    const uint8_t junk[24] = {0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4};
    descriptor_->port_event(ui, kNotifyOut, sizeof junk, uris_.eventTransfer, junk);
    descriptor_->port_event(ui, kNotifyOut, 3, uris_.eventTransfer, junk);
    descriptor_->port_event(ui, kAudioIn, sizeof junk, 0, junk);
    descriptor_->port_event(ui, kScale, 0, 0, nullptr);
    Idle(ui);
    EXPECT_EQ(Lines(ui), before);
    EXPECT_EQ(writes.size(), 1u) << "the UI writes nothing but its one request";
    descriptor_->cleanup(ui);
}

TEST_F(UiHost, FollowsAResizeOfItsWindowAndRedrawsOnExpose) {
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = Open(&widget);
    ASSERT_NE(ui, nullptr);
    Idle(ui);
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
    XResizeWindow(display_, window, 640, 360);
    Idle(ui);
    int32_t width = 0;
    int32_t height = 0;
    probe_->size(ui, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    const uint32_t draws = probe_->drawCount(ui);
    XClearArea(display_, window, 0, 0, 0, 0, True);  // an Expose, as when uncovered
    Idle(ui);
    EXPECT_GT(probe_->drawCount(ui), draws);
    const uint32_t settled = probe_->drawCount(ui);
    Idle(ui);
    EXPECT_EQ(probe_->drawCount(ui), settled) << "nothing new, nothing drawn";
    descriptor_->cleanup(ui);
}

TEST_F(UiHost, WithoutAParentOrForAnotherPluginItIsRefused) {
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(Open(&widget, false), nullptr);
    const LV2_Feature map{LV2_URID__map, &urids_.map};
    const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent_))};
    const LV2_Feature* features[] = {&map, &parent, nullptr};
    EXPECT_EQ(descriptor_->instantiate(descriptor_, "urn:another", "", WriteFunction, this, &widget, features),
              nullptr);
    const LV2_Feature* noMap[] = {&parent, nullptr};
    EXPECT_EQ(descriptor_->instantiate(descriptor_, kPluginUri, "", WriteFunction, this, &widget, noMap), nullptr);
}

// For the stereo plug-in the same view, on that plug-in's port indexes: the
// request goes to its midi_in, the status comes from its notify port, and a
// control follows by its index there.
TEST_F(UiHost, ServesTheStereoPluginOnItsOwnPortIndexes) {
    const PluginLayout& stereo = StereoLayout();
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = Open(&widget, true, kStereoPluginUri);
    ASSERT_NE(ui, nullptr);
    Idle(ui);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, stereo.IndexOf(kMidiIn));
    EXPECT_NE(writes[0].port, static_cast<uint32_t>(kMidiIn));
    uint8_t buffer[1024];
    lv2_atom_forge_set_buffer(&forge_, buffer, sizeof buffer);
    ASSERT_TRUE(ForgeStatus(forge_, uris_, HeldA4()));
    const auto size = static_cast<uint32_t>(lv2_atom_total_size(reinterpret_cast<const LV2_Atom*>(buffer)));
    descriptor_->port_event(ui, kNotifyOut, size, uris_.eventTransfer, buffer);  // a mono index: not the status
    const std::vector<std::string> before = Lines(ui);
    descriptor_->port_event(ui, stereo.IndexOf(kNotifyOut), size, uris_.eventTransfer, buffer);
    EXPECT_NE(Lines(ui), before);
    const std::vector<std::string> held = Lines(ui);
    SendControl(ui, stereo.IndexOf(kRoot), 9.0f);
    EXPECT_NE(Lines(ui), held) << "the root follows its control";
    descriptor_->cleanup(ui);
}

// A host's own handler of X errors, counting those on its connection, in
// place for one test.
int hostErrors = 0;
int CountHostError(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

class HostErrorHandler {
public:
    HostErrorHandler() : previous_(XSetErrorHandler(CountHostError)) { hostErrors = 0; }
    ~HostErrorHandler() { XSetErrorHandler(previous_); }
    HostErrorHandler(const HostErrorHandler&) = delete;
    HostErrorHandler& operator=(const HostErrorHandler&) = delete;

private:
    XErrorHandler previous_;
};

// Under Xlib's own error handler, which ends the process on any error: a host
// that destroys the parent before the UI's cleanup, with or without idle
// calls between, must survive it.
TEST_F(UiHost, AParentDestroyedBeforeCleanupEndsNeitherTheUiNorTheHost) {
    for (bool idleBetween : {true, false}) {
        SCOPED_TRACE(idleBetween ? "idle calls after the parent went" : "cleanup right after");
        const Window doomed = NewWindow(600, 320);
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = Open(&widget, true, kPluginUri, doomed);
        ASSERT_NE(ui, nullptr);
        SendStatus(ui, HeldA4());
        Idle(ui);
        XDestroyWindow(display_, doomed);
        XSync(display_, False);
        if (idleBetween) {
            EXPECT_NE(idle_->idle(ui), 0) << "nothing left to show";
            StatusMessage changed = HeldA4();
            changed.root = 2;
            SendStatus(ui, changed);
            EXPECT_NE(idle_->idle(ui), 0);
        }
        descriptor_->cleanup(ui);
    }
    // The host goes on: its connection works and a new UI opens.
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = Open(&widget);
    ASSERT_NE(ui, nullptr);
    Idle(ui);
    descriptor_->cleanup(ui);
}

// The UI's errors stay its own, the host's go to the host's handler, which is
// in place again after the UI.
TEST_F(UiHost, AParentThatDoesNotExistIsRefusedAndTheHostKeepsItsErrorHandler) {
    const HostErrorHandler host;
    const Window missing = NewWindow(10, 10);  // an id that existed once: no other client can hold it
    XDestroyWindow(display_, missing);
    XSync(display_, False);
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(Open(&widget, true, kPluginUri, missing), nullptr);
    EXPECT_EQ(hostErrors, 0) << "the UI's error reached the host's handler";

    LV2UI_Handle ui = Open(&widget);
    ASSERT_NE(ui, nullptr);
    Idle(ui);
    XMapWindow(display_, missing);  // the host's own error, while the UI's handler is in place
    XSync(display_, False);
    EXPECT_EQ(hostErrors, 1);
    descriptor_->cleanup(ui);
    const XErrorHandler current = XSetErrorHandler(CountHostError);
    EXPECT_EQ(current, &CountHostError) << "the host's handler is back";
}

// The X server drops the UI's connection (as xkill does): the UI stops, the host does not.
TEST_F(UiHost, ALostConnectionEndsTheUiNotTheHost) {
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = Open(&widget);
    ASSERT_NE(ui, nullptr);
    Idle(ui);
    XKillClient(display_, static_cast<XID>(reinterpret_cast<uintptr_t>(widget)));
    XSync(display_, False);
    EXPECT_NE(idle_->idle(ui), 0);
    SendStatus(ui, HeldA4());
    EXPECT_NE(idle_->idle(ui), 0);
    descriptor_->cleanup(ui);
    ui = Open(&widget);
    ASSERT_NE(ui, nullptr);
    Idle(ui);
    EXPECT_EQ(Lines(ui)[0], "1 2 3 4 5 6 7 ");
    descriptor_->cleanup(ui);
}

// The largest window X allows, in a parent as large: the UI draws what the
// screen can show at most, into a surface of that size, not of the window's.
TEST_F(UiHost, AHugeWindowDrawsOnlyWhatIsOnScreen) {
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = Open(&widget);
    ASSERT_NE(ui, nullptr);
    Idle(ui);
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
    XResizeWindow(display_, parent_, 32767, 32767);
    XResizeWindow(display_, window, 32767, 32767);
    const uint32_t draws = probe_->drawCount(ui);
    Idle(ui);
    int32_t width = 0;
    int32_t height = 0;
    probe_->size(ui, &width, &height);
    EXPECT_EQ(width, 32767);
    EXPECT_EQ(height, 32767);
    EXPECT_GT(probe_->drawCount(ui), draws);
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    probe_->surfaceSize(ui, &surfaceWidth, &surfaceHeight);
    EXPECT_GT(surfaceWidth, 0);
    EXPECT_GT(surfaceHeight, 0);
    EXPECT_LE(surfaceWidth, DisplayWidth(display_, DefaultScreen(display_)));
    EXPECT_LE(surfaceHeight, DisplayHeight(display_, DefaultScreen(display_)));
    // A new status at that size: drawn again into the same surface.
    SendStatus(ui, HeldA4());
    Idle(ui);
    EXPECT_EQ(Lines(ui)[kChordLine], "A4 C5 E5");
    int32_t again[2] = {0, 0};
    probe_->surfaceSize(ui, &again[0], &again[1]);
    EXPECT_EQ(again[0], surfaceWidth);
    EXPECT_EQ(again[1], surfaceHeight);

    // Partly outside a parent of 700 x 400: the part inside it, 400 x 150.
    XResizeWindow(display_, parent_, 700, 400);
    XMoveResizeWindow(display_, window, 300, 250, 560, 300);
    Idle(ui);
    probe_->surfaceSize(ui, &surfaceWidth, &surfaceHeight);
    EXPECT_EQ(surfaceWidth, 400);
    EXPECT_EQ(surfaceHeight, 150);
    descriptor_->cleanup(ui);
}

// Opened and closed as a user does, again and again: under AddressSanitizer
// (and valgrind: see scripts/valgrind.sh) nothing may leak.
TEST_F(UiHost, OpensAndClosesAHundredTimes) {
    for (int cycle = 0; cycle < 100; ++cycle) {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = Open(&widget);
        ASSERT_NE(ui, nullptr) << cycle;
        SendStatus(ui, HeldA4());
        Idle(ui);
        ASSERT_EQ(Lines(ui)[4], "A4 C5 E5") << cycle;
        descriptor_->cleanup(ui);
    }
    XSync(display_, False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(display_, parent_, &root, &parent, &children, &count), 0);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(count, 0u) << "every window the UI made is gone";
}

}  // namespace
}  // namespace zk::lv2
