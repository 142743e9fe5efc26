/*
 * Holds one status and keeps the followed pitch, the line texts and the key marks derived from it
 * in step. A whole status through Take or one control through SetSetting lands in the same
 * status_, and both run Rebuild only on a real change, so their result tells the view whether to
 * redraw.
 */
#include "ui/status_model.h"

#include "chain/plugin_controls.h"
#include "chain/status_pacer.h"

namespace zk {
namespace {

int32_t ControlDefault(uint32_t portId) {
    PortInfo info;
    DescribePort(portId, info, nullptr);
    return static_cast<int32_t>(info.defaultValue);
}

}  // namespace

KeyMarks MarksOf(const StatusSnapshot& snapshot, const VoicedPitch& last) {
    KeyMarks marks{};
    const Settings settings = SettingsOf(snapshot);
    for (int32_t k = 0; k < settings.scaleSteps; ++k) marks.inScale[ScaleNoteClass(settings, k)] = true;
    // C++ remainders keep the dividend's sign, hence the second step: -1 gives -1, then 11.
    const auto pitchClass = [](int32_t note) { return ((note % 12) + 12) % 12; };
    // As the lines: the input's note while detection is on, and the chord the voices sound.
    const ShownPitch pitch = ShownPitchOf(snapshot, last);
    if (settings.PitchDtct != 0 && pitch.shown) {
        marks.detected[pitchClass(pitch.detectedNote)] = true;
        marks.detectedHeld = pitch.held;
    }
    const SoundingChord chord = SoundingChordOf(snapshot, last);
    for (int32_t i = 0; i < chord.count; ++i) marks.chord[pitchClass(chord.notes[i])] = true;
    marks.chordHeld = chord.held;
    return marks;
}

StatusSnapshot DefaultStatusSnapshot() {
    StatusSnapshot snapshot{};
    snapshot.pitchDetect = ControlDefault(kPitchDetect);
    snapshot.mode = ControlDefault(kMode);
    snapshot.root = ControlDefault(kRoot);
    snapshot.scale = ControlDefault(kScale);
    snapshot.scaleShift = ControlDefault(kScaleShift);
    snapshot.vonkHack = ControlDefault(kVonkHack);
    return snapshot;
}

StatusModel::StatusModel(const StatusSnapshot& initial) : status_(initial) { Rebuild(); }

bool StatusModel::Take(const StatusSnapshot& snapshot) {
    // status_ already holds what SetSetting wrote, so a status that merely confirms it rebuilds
    // nothing.
    if (SameStatus(snapshot, status_)) return false;
    status_ = snapshot;
    Rebuild();
    return true;
}

bool StatusModel::SetSetting(uint32_t portId, float value) {
    int32_t* setting = nullptr;
    switch (portId) {
        case kPitchDetect: setting = &status_.pitchDetect; break;
        case kMode: setting = &status_.mode; break;
        case kRoot: setting = &status_.root; break;
        case kScale: setting = &status_.scale; break;
        case kScaleShift: setting = &status_.scaleShift; break;
        case kVonkHack: setting = &status_.vonkHack; break;
        default: return false;
    }
    PortInfo info;
    DescribePort(portId, info, nullptr);
    // Clamped to the port's range first, then cut to a whole number: within the range, a move from
    // 2.2 to 2.7 stays 2 and reports no change.
    const auto clamped = static_cast<int32_t>(ClampControl(info, value));
    if (clamped == *setting) return false;
    *setting = clamped;
    Rebuild();
    return true;
}

void StatusModel::Rebuild() {
    // Goes first, since the texts and marks both read voiced_; its old value is passed in so that
    // a pitch can outlast the status that brought it.
    voiced_ = FollowVoicedPitch(voiced_, status_);
    BuildViewTexts(status_, voiced_, texts_);
    marks_ = MarksOf(status_, voiced_);
}

}  // namespace zk
