// The machine's processing operations: work modes, chunking, stereo, Reset.
// Called by the host's adapter on the processing thread, one call at a time.

#include <algorithm>
#include <iterator>

#include "dsp/frame_transform.h"
#include "plugin/chord_machine.h"

namespace zk {
namespace {
// Idle and SilentTrue return at once with the samples untouched and the rings not advanced.
// Silence feeds zeros through the normal path, so the tail of earlier frames still comes out. Any
// other value processes the samples as they are.
enum WorkMode : int32_t { kModeIdle = 0, kModeSilentTrue = 1, kModeSilence = 2 };
}  // namespace

bool ChordMachine::ProcessChunk(float* samples, int32_t count) {
    return ProcessChunkWith(samples, count, [this] { ProcessPeaks(); });
}

bool ChordMachine::ProcessMono(float* samples, int32_t count, int32_t mode) {
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    // The clamp keeps the range valid for a negative count, which is rejected only on the next
    // line.
    if (mode == kModeSilence) std::fill(samples, samples + std::max(count, 0), 0.0f);
    if (count <= 0) return false;
    bool audible = false;
    for (int32_t done = 0; done < count; done += kChunkLength) {
        // ProcessChunkWith copies into a buffer of kChunkLength, so longer blocks must be cut: 600
        // samples run as 256, 256 and 88. The non-short-circuiting |= keeps later chunks running
        // after an audible one.
        audible |= ProcessChunk(samples + done, std::min(count - done, kChunkLength));
    }
    return audible;
}

bool ChordMachine::ProcessStereo(float* samples, int32_t count, int32_t mode) {
    if (mode == kModeIdle) return false;
    if (mode == kModeSilentTrue) return true;
    if (count <= 0) return false;
    AdaptedMachine& mainInterface = *this;
    bool audible = false;
    for (int32_t done = 0; done < count; done += kChunkLength) {
        const int32_t length = std::min(count - done, kChunkLength);
        // Samples are interleaved and done counts pairs, so the second chunk starts at float 512.
        float* pairs = samples + 2 * done;
        float mono[kChunkLength];
        // Only the first channel is heard; both channels get the result.
        for (int32_t i = 0; i < length; ++i) mono[i] = mode == kModeSilence ? 0.0f : pairs[2 * i];
        audible |= mainInterface.ProcessMono(mono, length, mode);
        for (int32_t i = 0; i < length; ++i) pairs[2 * i] = pairs[2 * i + 1] = mono[i];
    }
    return audible;
}

void ChordMachine::Reset(HostValue) {
    ResetSignalPath();
    platform::ScopedLock guard(lock);
    tracker = PitchTracker{0.0f, 0.0f, 0.0f, 0};
    settings.ScaleShift = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        voices.voiceNote[v] = 0;
        voices.voiceFrequency[v] = 0.0f;
        voices.voiceAmplitude[v] = 1.0f;
        voices.voiceDetune[v] = 1.0f;
    }
}

// The part of Reset that belongs to the processing thread alone.
void ChordMachine::ResetSignalPath() {
    std::fill(std::begin(overlapAccumulator), std::end(overlapAccumulator), 0.0f);
    inputRing.Clear();
    outputRing.Clear();
    const float zeros[kLatencySamples] = {};
    // A chunk reads back as many samples as it wrote, but no frame runs until kFrameLength inputs
    // wait. These zeros cover the gap, and must follow Clear.
    outputRing.Write(zeros, kLatencySamples);
    ComputeWindow(window);
    for (int v = 0; v < kVoiceCount; ++v) {
        // The rotor starts at 1 + 0i, which leaves a bin's phase alone. It advances by rotation
        // only, so a zero rotor would mute its bin for good.
        std::fill(std::begin(rotors.rotorRe[v]), std::end(rotors.rotorRe[v]), 1.0f);
        std::fill(std::begin(rotors.rotorIm[v]), std::end(rotors.rotorIm[v]), 0.0f);
    }
    std::fill(std::begin(bins.binMarks), std::end(bins.binMarks), 0);
    // Unlike the 1.0 that ShiftVoicesInto leaves behind, a gain still zero when that stage runs
    // silences its bin.
    std::fill(std::begin(bins.binGains), std::end(bins.binGains), 0.0f);
    bins.marksPresent = 0;
}

}  // namespace zk
