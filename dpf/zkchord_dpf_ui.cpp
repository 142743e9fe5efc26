// The DPF editor (VST3 and CLAP, X11): the status view every format's editor
// draws (ui/status_painter.h), at the LV2 UI's size. The status comes from
// the slot the plug-in's processing publishes into (dpf/editor_status.h),
// read on each idle call; the machine's settings follow their parameters at
// once, as the LV2 UI follows its control ports, until the next status
// confirms them; the last voiced pitch is held while the input is silent.
//
// Drawn as the LV2 UI draws: into an image in memory, put into the window's
// (DGL's drawing pixmap, on X11) with XPutImage, so that text and edges come
// out the same pixels as there whatever the window's cairo backend would make
// of them; and cairo keeps nothing for the upload of an image to the server
// (its own upload keeps a small block per connection that it never frees).
//
// Threads: every call on the host's UI thread; the slot's read never waits
// for the audio thread.

#include <cstdint>

#include "DistrhoUI.hpp"
#include "boundary/status_snapshot.h"
#include "chain/status_slot.h"
#include "dpf/editor_image.h"
#include "dpf/editor_status.h"
#include "dpf/parameter_table.h"
#include "ui/status_model.h"
#include "ui/status_painter.h"

START_NAMESPACE_DISTRHO

namespace {

static_assert(DISTRHO_UI_DEFAULT_WIDTH == zk::kStatusViewWidth && DISTRHO_UI_DEFAULT_HEIGHT == zk::kStatusViewHeight,
              "the size hosts ask for before the editor exists is the view's");

class ZkChordUi final : public UI {
public:
    ZkChordUi()
        : UI(zk::kStatusViewWidth, zk::kStatusViewHeight),
          status_(zk::dpf::EditorStatusOf(getPluginInstancePointer())) {
        Refresh();
    }
    ~ZkChordUi() override {
        if (image_ != nullptr) cairo_surface_destroy(image_);
    }

protected:
    // Every parameter, inputs as the host sets them and outputs as the plug-in
    // writes them; only the machine's settings change the view.
    void parameterChanged(uint32_t index, float value) override {
        if (index == zk::dpf::kReservedParameter || index >= table_.Count()) return;
        if (model_.SetSetting(table_.PortId(index), value)) repaint();
    }

    // The plug-in keeps no states of its own (its parameters are the whole state).
    void stateChanged(const char*, const char*) override {}

    void uiIdle() override { Refresh(); }

    void onCairoDisplay(const CairoGraphicsContext& context) override {
        const auto width = static_cast<int>(getWidth());
        const auto height = static_cast<int>(getHeight());
        if (!zk::KeepViewImage(image_, width, height)) return;
        cairo_t* cr = cairo_create(image_);
        zk::PaintStatus(cr, width, height, model_.Texts(), model_.Marks());
        cairo_destroy(cr);
        cairo_surface_flush(image_);
        if (zk::dpf::PutOntoXlibSurface(cairo_get_target(context.handle), image_)) return;
        cairo_set_source_surface(context.handle, image_, 0, 0);
        cairo_paint(context.handle);
    }

private:
    // A status published since the last look; one that overlapped a publish is taken on the next idle.
    void Refresh() {
        const uint32_t published = status_.Published();
        if (published == seen_) return;
        zk::StatusSnapshot snapshot;
        if (!status_.Read(snapshot)) return;
        seen_ = published;
        if (model_.Take(snapshot)) repaint();
    }

    const zk::dpf::ParameterTable table_;
    const zk::StatusSlot& status_;
    uint32_t seen_ = 0;  // the slot's publishes the view has taken
    zk::StatusModel model_;
    cairo_surface_t* image_ = nullptr;  // the view's pixels, kept from one drawing to the next

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZkChordUi)
};

}  // namespace

UI* createUI() { return new ZkChordUi(); }

END_NAMESPACE_DISTRHO
