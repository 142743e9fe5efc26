// What a plug-in's status view shows, apart from drawing it: the last status
// the plug-in sent, the machine's settings as their controls last set them,
// the last voiced input pitch, and the lines (ui/plugin_view_text.h) and key
// marks made from them. Every format's view keeps one; plain state, the view's
// thread only, no allocation.
#pragma once

#include <cstdint>

#include "boundary/status_snapshot.h"
#include "ui/plugin_view_text.h"

namespace zk {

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

// What the machine shows before any status: its controls' defaults, no pitch, no voices.
StatusSnapshot DefaultStatusSnapshot();

class StatusModel {
public:
    StatusModel() : StatusModel(DefaultStatusSnapshot()) {}
    explicit StatusModel(const StatusSnapshot& initial);
    // The lines point into the model's own slots.
    StatusModel(const StatusModel&) = delete;
    StatusModel& operator=(const StatusModel&) = delete;

    // A status from the plug-in. Returns whether what the view shows changed.
    bool Take(const StatusSnapshot& snapshot);
    // A control of the table (chain/plugin_controls.h) by port id: the machine's
    // settings follow theirs at once, and the plug-in's next status confirms
    // them. Other controls change nothing. Returns whether the view changed.
    bool SetSetting(uint32_t portId, float value);

    const StatusSnapshot& Status() const { return status_; }
    const ViewTexts& Texts() const { return texts_; }
    const KeyMarks& Marks() const { return marks_; }

private:
    void Rebuild();

    StatusSnapshot status_;
    VoicedPitch voiced_ = kNoVoicedPitch;
    ViewTexts texts_{};
    KeyMarks marks_{};
};

}  // namespace zk
