// What the status UI shows, apart from drawing it: the last status the
// plug-in sent, updated by the host's port events (status messages on the
// notify port, the machine's settings on their control ports), the last voiced
// input pitch, and the lines (the plug-ins' view of them, ui/plugin_view_text.h)
// and key marks made from them. Plain state; the UI's thread only.
#pragma once

#include <cstdint>

#include "lv2/status_message.h"
#include "ui/plugin_view_text.h"

namespace zk::lv2 {

// One octave's pitch classes (C = 0), each marked as the status shows it.
struct KeyMarks {
    bool inScale[12];
    bool detected[12];  // the input pitch's note, while there is one (or the held one)
    bool chord[12];     // the notes the voices sound
    bool detectedHeld;  // the input note is the held one of a silent input
    bool chordHeld;     // the chord follows that held note
};

// `last`: the view's last voiced pitch, held while the input is silent.
KeyMarks MarksOf(const StatusSnapshot& snapshot, const VoicedPitch& last);

class StatusView {
public:
    explicit StatusView(const StatusUris& uris);
    // The lines point into the view's own slots.
    StatusView(const StatusView&) = delete;
    StatusView& operator=(const StatusView&) = delete;

    // A host's port_event. Returns whether what the view shows changed.
    bool PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);

    const ViewTexts& Texts() const { return texts_; }
    const KeyMarks& Marks() const { return marks_; }

private:
    bool SetSetting(uint32_t port, float value);
    void Rebuild();

    StatusUris uris_;
    StatusMessage message_;
    VoicedPitch voiced_ = kNoVoicedPitch;
    ViewTexts texts_{};
    KeyMarks marks_{};
};

}  // namespace zk::lv2
