// ApplyParameters: takes the bytes the host wrote over into settings, the
// tracker and the voices, under the lock, so that the status window sees all
// of one update or none of it. The refresh request follows after the lock.

#include <cmath>

#include "harmony/pitch.h"
#include "harmony/scales.h"
#include "plugin/chord_machine.h"

namespace zk {
namespace {

// Stores a byte setting unless the byte is its no-value; reports a change.
bool TakeByte(uint8_t byte, int32_t& setting) {
    if (byte == kByteNoValue) return false;
    setting = byte;
    return true;
}

}  // namespace

void ChordMachine::ApplyParameters() {
    bool changed = false;
    {
        platform::ScopedLock guard(lock);
        const GlobalParams& global = globalParams;
        changed |= TakeByte(global.pitchDtct, settings.PitchDtct);
        changed |= TakeByte(global.mode, settings.Mode);
        changed |= TakeByte(global.root, settings.Root);
        // A byte that names no scale keeps the scale selected before.
        if (global.scale != kByteNoValue && global.scale < kScaleCount) {
            settings.Scale = global.scale;
            settings.scaleOffsets = ScaleTable[global.scale].offsets;
            settings.scaleSteps = ScaleTable[global.scale].stepCount;
            changed = true;
        }
        changed |= TakeByte(global.scaleShift, settings.ScaleShift);
        changed |= TakeByte(global.vonkHack, settings.VonkHack);
        if (global.baseNote == kNoteOff) {
            tracker = PitchTracker{0.0f, 0.0f, 0.0f, 0};
            changed = true;
        } else if (global.baseNote != kNoteNoValue) {
            const NoteNumber note = NoteCodeToNumber(global.baseNote);
            const auto hz = static_cast<float>(NoteToFrequency(note));
            tracker = PitchTracker{hz, hz, hz, note};
            changed = true;
        }

        for (int32_t t = 0; t < trackCount; ++t) {
            const TrackParams& track = trackParams[t];
            if (track.velocity != kByteNoValue) {
                voices.voiceAmplitude[t] = static_cast<float>(track.velocity * 0.0078125);
            }
            if (track.detune != kByteNoValue) {
                voices.voiceDetune[t] = static_cast<float>(
                    std::pow(2.0, (track.detune - 64) * 0.0008333333333333334));
            }
            if (track.note == kNoteOff) {
                voices.voiceFrequency[t] = 0.0f;
                voices.voiceNote[t] = 0;
                changed = true;
            } else if (track.note != kNoteNoValue) {
                voices.voiceNote[t] = NoteCodeToNumber(track.note);
                voices.voiceFrequency[t] = static_cast<float>(NoteToFrequency(voices.voiceNote[t]));
                changed = true;
            }
        }
    }
    if (changed) RequestStatusRefresh();
}

}  // namespace zk
