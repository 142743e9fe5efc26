/*
 * Turns host-written parameter bytes into signal path state. Each block is applied field by field,
 * and a field holding its no-value leaves the old state alone, so a batch may carry only some
 * parameters. Byte settings use 255 for this, while notes use 0 and keep 255 for note off.
 */
#include "dsp/parameter_update.h"

#include <cmath>

#include "harmony/pitch.h"
#include "harmony/scales.h"

namespace zk {
namespace {

// Stores a byte setting unless the byte is its no-value; reports a change.
bool TakeByte(uint8_t byte, int32_t& setting) {
    if (byte == kByteNoValue) return false;
    setting = byte;
    return true;
}

}  // namespace

// No clamp: 64 gives 0.5, and 254 gives 1.984375.
float VelocityToAmplitude(uint8_t velocity) { return static_cast<float>(velocity * 0.0078125); }

float DetuneToRatio(uint8_t detune) {
    return static_cast<float>(std::pow(2.0, (detune - 64) * 0.0008333333333333334));
}

bool ApplyGlobalBytes(const GlobalParams& bytes, Settings& settings, PitchTracker& tracker) {
    bool changed = false;
    // The non-short-circuit |= matters: with || the bytes after the first change would be skipped.
    changed |= TakeByte(bytes.pitchDtct, settings.PitchDtct);
    changed |= TakeByte(bytes.mode, settings.Mode);
    changed |= TakeByte(bytes.root, settings.Root);
    // A byte that names no scale keeps the scale selected before.
    if (bytes.scale != kByteNoValue && bytes.scale < kScaleCount) {
        SelectScale(settings, bytes.scale);
        changed = true;
    }
    changed |= TakeByte(bytes.scaleShift, settings.ScaleShift);
    changed |= TakeByte(bytes.vonkHack, settings.VonkHack);
    if (bytes.baseNote == kNoteOff) {
        // With its history zeroed, SmoothPitch reports a pitch again only at the third nonzero
        // estimate in a row.
        tracker = PitchTracker{0.0f, 0.0f, 0.0f, 0};
        changed = true;
    } else if (bytes.baseNote != kNoteNoValue) {
        const NoteNumber note = NoteCodeToNumber(bytes.baseNote);
        const auto hz = static_cast<float>(NoteToFrequency(note));
        // Filling all three frequencies lets SmoothPitch average or hold from the very next
        // estimate.
        tracker = PitchTracker{hz, hz, hz, note};
        changed = true;
    }
    return changed;
}

bool ApplyTrackBytes(const TrackParams& bytes, int32_t voice, VoiceParams& voices) {
    if (bytes.velocity != kByteNoValue) voices.voiceAmplitude[voice] = VelocityToAmplitude(bytes.velocity);
    if (bytes.detune != kByteNoValue) voices.voiceDetune[voice] = DetuneToRatio(bytes.detune);
    if (bytes.note == kNoteOff) {
        voices.voiceFrequency[voice] = 0.0f;
        voices.voiceNote[voice] = 0;
        return true;
    }
    // Velocity and detune may have been stored already; false speaks for the note alone.
    if (bytes.note == kNoteNoValue) return false;
    voices.voiceNote[voice] = NoteCodeToNumber(bytes.note);
    voices.voiceFrequency[voice] = static_cast<float>(NoteToFrequency(voices.voiceNote[voice]));
    return true;
}

}  // namespace zk
