#include "lv2/ui/status_view.h"

#include "chain/plugin_controls.h"

namespace zk::lv2 {

KeyMarks MarksOf(const StatusSnapshot& snapshot, const VoicedPitch& last) {
    KeyMarks marks{};
    const Settings settings = SettingsOf(snapshot);
    for (int32_t k = 0; k < settings.scaleSteps; ++k) marks.inScale[ScaleNoteClass(settings, k)] = true;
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

StatusView::StatusView(const StatusUris& uris) : uris_(uris), message_(DefaultStatusMessage()) { Rebuild(); }

bool StatusView::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (buffer == nullptr) return false;
    if (format == 0) {
        if (size != sizeof(float)) return false;
        return SetSetting(port, *static_cast<const float*>(buffer));
    }
    if (port != kNotifyOut || format != uris_.eventTransfer) return false;
    StatusMessage read = message_;
    if (!ReadStatus(buffer, size, uris_, read) || SameStatus(read, message_)) return false;
    message_ = read;
    Rebuild();
    return true;
}

// The machine's settings follow their controls at once; the next message
// from the plug-in confirms them.
bool StatusView::SetSetting(uint32_t port, float value) {
    int32_t* setting = nullptr;
    switch (port) {
        case kPitchDetect: setting = &message_.pitchDetect; break;
        case kMode: setting = &message_.mode; break;
        case kRoot: setting = &message_.root; break;
        case kScale: setting = &message_.scale; break;
        case kScaleShift: setting = &message_.scaleShift; break;
        case kVonkHack: setting = &message_.vonkHack; break;
        default: return false;
    }
    PortInfo info;
    DescribePort(port, info, nullptr);
    const auto clamped = static_cast<int32_t>(ClampControl(info, value));
    if (clamped == *setting) return false;
    *setting = clamped;
    Rebuild();
    return true;
}

void StatusView::Rebuild() {
    voiced_ = FollowVoicedPitch(voiced_, message_);
    BuildViewTexts(message_, voiced_, texts_);
    marks_ = MarksOf(message_, voiced_);
}

}  // namespace zk::lv2
