// Writes the seed inputs of the machine fuzzer into a folder: each one a short
// session that a host could play, from a plain chord to bursts of NaN, odd
// sample rates and a host without an adapter. Usage: zkchord_fuzz_seeds DIR

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_format.h"

namespace zk::fuzz {
namespace {

// Tone notes are semitones above C0, unlike the track notes, which are note codes. 45 read as a
// code would be 0x2D, whose low nibble 13 names no semitone, so the two kinds cannot be swapped.
constexpr uint8_t kNoteA3 = 45;   // tone note byte: 16.3516 * 2^(45/12) = 220 Hz
// 16.3516 * 2^(52/12) is about 329.6 Hz.
constexpr uint8_t kNoteE4 = 52;
constexpr uint8_t kLevel8000 = 4;
constexpr uint8_t kLevel700 = 3;
constexpr uint8_t kModeNormal = 0;  // selector of work mode 3

// Moves small counts into byte range: -1 becomes 1, 16 becomes 18 and 17 becomes 19. Counts far
// outside go through Raw instead, as in OddCallsAndCounts.
uint8_t TrackCountSelector(int count) { return static_cast<uint8_t>(count + 2); }
// The position of the first equal entry in kRates. A rate that is not in the table gives 0, the
// same as its first entry, so a new rate has to be in kRates before a seed names it.
uint8_t RateSelector(int32_t rate) {
    for (uint8_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) {
        if (kRates[i] == rate) return i;
    }
    return 0;
}
// Works as RateSelector does on kModes, with the same fallback to 0, which is also kModeNormal.
uint8_t ModeSelector(int32_t mode) {
    for (uint8_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) {
        if (kModes[i] == mode) return i;
    }
    return 0;
}

// Every byte of an update: globals, then (note, velocity, detune) per track;
// tracks past `notes` get their no-values.
void ApplyAll(Encoder& e, const uint8_t (&global)[7], const std::vector<uint8_t>& notes,
              uint8_t velocity = 128, uint8_t detune = 64) {
    e.U8(kApplyAll);
    for (uint8_t byte : global) e.U8(byte);
    // Runs over 16 tracks whatever the size of `notes`, so the operation has a fixed length: 1 + 7
    // + 16 * 3 = 56 bytes.
    for (size_t t = 0; t < 16; ++t) {
        if (t < notes.size()) {
            // The detune byte rises by 3 per track, so equal notes still differ: the default 64
            // gives 64, 67, 70 for a triad.
            e.U8(notes[t]).U8(velocity).U8(static_cast<uint8_t>(detune + 3 * t));
        } else {
            e.U8(0).U8(255).U8(255);
        }
    }
}

void Tone(Encoder& e, uint8_t op, int32_t mode, uint16_t count, uint8_t repeats, uint8_t note,
          uint8_t level) {
    // The repeat byte holds one less than the number of repeats, so 8 is written as 7. `repeats`
    // must be at least 1, as 0 would wrap to 255.
    e.U8(op).U8(ModeSelector(mode)).U16(count).U8(static_cast<uint8_t>(repeats - 1));
    e.U8(kTone).U8(note).U8(level);
}

void Burst(Encoder& e, float value, bool alternate, uint16_t count, uint8_t repeats) {
    e.U8(kProcessMono).U8(kModeNormal).U16(count).U8(static_cast<uint8_t>(repeats - 1));
    // Bit 7 carries the alternate flag and the low seven bits the index of the value, so that
    // index must stay below 128.
    e.U8(kConstant).U8(static_cast<uint8_t>(SpecialIndex(value) | (alternate ? 0x80 : 0)));
}

constexpr uint8_t kHarmonizer[7] = {1, 1, 0, 0, 0, 0, 0};
// Note codes: 0x51 is octave 5, semitone 1, which NoteCodeToNumber turns into 1 + 12 * 5 - 1 = 60.
const std::vector<uint8_t> kTriad = {0x51, 0x55, 0x58};  // C5, E5, G5

void Chord(Encoder& e) {
    e.U8(kSetTrackCount).U8(TrackCountSelector(3));
    ApplyAll(e, kHarmonizer, kTriad);
}

std::vector<uint8_t> HarmonizerChord() {
    Encoder e(0, RateSelector(44100));
    Chord(e);
    // The three tones follow each other without a reset, so block size, pitch and level change in
    // the middle of one running stream.
    Tone(e, kProcessMono, 3, 1000, 8, kNoteA3, kLevel8000);
    Tone(e, kProcessMono, 3, 256, 8, kNoteE4, kLevel8000);
    Tone(e, kProcessMono, 3, 333, 8, kNoteA3, kLevel700);
    return e.Bytes();
}

std::vector<uint8_t> PitchShiftSixteenVoices() {
    Encoder e(0, RateSelector(48000));
    e.U8(kSetTrackCount).U8(TrackCountSelector(16));
    const uint8_t global[7] = {1, 0, 5, 3, 2, 1, 0};
    std::vector<uint8_t> notes;
    // The low nibble is 1 + t % 12 and the octave 3 + t % 4, so each result is a valid note code:
    // t = 5 gives 0x46, t = 11 gives 0x6C. Both terms repeat after 12, so tracks 12 to 15 double
    // the notes of tracks 0 to 3.
    for (int t = 0; t < 16; ++t) notes.push_back(static_cast<uint8_t>(0x31 + 16 * (t % 4) + t % 12));
    // Detune runs from 40 to 40 + 3 * 15 = 85, which keeps the doubled notes apart.
    ApplyAll(e, global, notes, 90, 40);
    Tone(e, kProcessMono, 3, 4096, 6, kNoteA3, kLevel8000);
    // Written out by hand because Tone can only name kTone as its source; noise takes a level and
    // no note. The 3 means four repeats.
    e.U8(kProcessMono).U8(kModeNormal).U16(2000).U8(3).U8(kNoise).U8(kLevel700);
    // A few bytes at a time, as a host's controls move.
    e.U8(kApplySome).U8(3).U8(3).U8(9).U8(7 + 1).U8(0).U8(7 + 5).U8(0x4A);
    Tone(e, kProcessMono, 3, 4096, 4, kNoteE4, kLevel8000);
    return e.Bytes();
}

std::vector<uint8_t> NanBurstThenRecovery() {
    Encoder e(0, RateSelector(44100));
    Chord(e);
    Tone(e, kProcessMono, 3, 5000, 2, kNoteA3, kLevel8000);
    Burst(e, std::numeric_limits<float>::quiet_NaN(), false, 3000, 1);
    // No reset or update separates the NaN samples from this tone, so whatever they left behind in
    // the machine is still there when it starts.
    Tone(e, kProcessMono, 3, 5000, 3, kNoteA3, kLevel8000);
    return e.Bytes();
}

std::vector<uint8_t> InfinitiesAndLargestFloats() {
    Encoder e(0, RateSelector(44100));
    Chord(e);
    Tone(e, kProcessMono, 3, 4000, 2, kNoteE4, kLevel8000);
    Burst(e, std::numeric_limits<float>::infinity(), true, 1500, 1);
    Tone(e, kProcessMono, 3, 4000, 2, kNoteE4, kLevel8000);
    Burst(e, std::numeric_limits<float>::max(), false, 700, 2);
    e.U8(kReset).I32(0);
    // The update is sent again after the reset, but the track count is not.
    ApplyAll(e, kHarmonizer, kTriad);
    Tone(e, kProcessMono, 3, 3000, 3, kNoteA3, kLevel8000);
    return e.Bytes();
}

std::vector<uint8_t> DenormalsAndHugeSpikes() {
    Encoder e(0, RateSelector(44100));
    Chord(e);
    // The float count is stored less one, like the repeats, and exactly that many F32 values must
    // follow.
    e.U8(kProcessMono).U8(kModeNormal).U16(4096).U8(1).U8(kRawFloats).U8(3 - 1);  // three floats
    // All three lie below the smallest normal float, about 1.18e-38, the last one only just.
    e.F32(std::numeric_limits<float>::denorm_min()).F32(-1.0e-40f).F32(1.0e-38f);
    e.U8(kProcessMono).U8(kModeNormal).U16(3000).U8(0).U8(kToneWithSpikes).U8(kNoteA3).U8(kLevel8000);
    e.U8(SpecialIndex(1.0e10f)).U8(50);
    e.U8(kProcessMono).U8(kModeNormal).U16(2048).U8(2).U8(kImpulse).U16(100).U8(SpecialIndex(1.0e30f));
    Tone(e, kProcessMono, 3, 5000, 2, kNoteA3, kLevel8000);
    return e.Bytes();
}

std::vector<uint8_t> StereoAndWorkModes() {
    Encoder e(0, RateSelector(44100));
    Chord(e);
    Tone(e, kProcessStereo, 3, 2500, 2, kNoteA3, kLevel8000);
    Tone(e, kProcessStereo, 2, 600, 1, kNoteA3, kLevel8000);
    Tone(e, kProcessStereo, 0, 600, 1, kNoteA3, kLevel8000);
    Tone(e, kProcessMono, 1, 600, 1, kNoteA3, kLevel8000);
    Tone(e, kProcessStereo, 4, 3000, 2, kNoteA3, kLevel8000);
    Tone(e, kProcessMono, -1, 700, 2, kNoteE4, kLevel8000);
    // kRawSelector puts the mode itself in the next four bytes, for a value that is not picked
    // from kModes.
    e.U8(kProcessStereo).U8(kRawSelector).I32(std::numeric_limits<int32_t>::max()).U16(1024).U8(1);
    e.U8(kTone).U8(kNoteA3).U8(kLevel8000);
    return e.Bytes();
}

std::vector<uint8_t> OddSampleRates() {
    Encoder e(0, RateSelector(0));
    Chord(e);
    // One (offset, value) pair. Offsets 0 to 6 are the globals and tracks follow from 7 with three
    // bytes each, so 7 + 5 would be the detune of track 1.
    e.U8(kApplySome).U8(1).U8(6).U8(0x4A);  // BaseNote A4 seeds the tracker
    Tone(e, kProcessMono, 3, 4096, 2, kNoteA3, kLevel8000);
    // The rate changes between blocks of an already running stream, with no reset or new update.
    e.U8(kSetSampleRate).U8(RateSelector(-44100));
    Tone(e, kProcessMono, 3, 4096, 2, kNoteA3, kLevel8000);
    e.U8(kSetSampleRate).U8(RateSelector(std::numeric_limits<int32_t>::min()));
    Tone(e, kProcessMono, 3, 4096, 1, kNoteA3, kLevel8000);
    e.U8(kSetSampleRate).U8(RateSelector(1));
    Tone(e, kProcessMono, 3, 4096, 1, kNoteA3, kLevel8000);
    e.U8(kSetSampleRate).U8(kRawSelector).I32(std::numeric_limits<int32_t>::max());
    Tone(e, kProcessMono, 3, 4096, 1, kNoteA3, kLevel8000);
    return e.Bytes();
}

std::vector<uint8_t> OddCallsAndCounts() {
    Encoder e(0, RateSelector(44100));
    e.U8(kSetTrackCount).Raw(std::numeric_limits<int32_t>::min());
    e.U8(kSetTrackCount).Raw(std::numeric_limits<int32_t>::max());
    e.U8(kSetTrackCount).U8(TrackCountSelector(17));
    e.U8(kSetTrackCount).U8(TrackCountSelector(-1));
    // Ends the run of odd counts on a valid one, so the update below gives notes to one track more
    // than the count.
    e.U8(kSetTrackCount).U8(TrackCountSelector(2));
    const uint8_t global[7] = {1, 1, 200, 9, 250, 1, 0xFF};  // out of range, BaseNote off
    // 0xFF is no note code, since its low nibble is 15, while 0x9C is B9, the highest one.
    ApplyAll(e, global, {0x4A, 0xFF, 0x9C}, 255, 200);
    // Parameters are written as index + 1, so that -1 fits in a byte. The indices 0 to 9 are the
    // seven globals and three track fields; -1 and 10 lie just outside. The values run from -101
    // to 306.
    for (int index = -1; index <= 10; ++index) {
        e.U8(kDescribe).U8(static_cast<uint8_t>(index + 1)).I32(index * 37 - 64);
    }
    e.U8(kDescribe).U8(5).I32(std::numeric_limits<int32_t>::max());  // ScaleShift
    e.U8(kDescribe).U8(10).I32(std::numeric_limits<int32_t>::min());  // Detune
    e.U8(kDescribe).Raw(std::numeric_limits<int32_t>::min()).I32(0);
    e.U8(kCommand).I32(2);
    e.U8(kCommand).I32(-1);
    e.U8(kCommand).I32(std::numeric_limits<int32_t>::max());
    // A separate operation with a 32-bit count, because the U16 count of the other process
    // operations cannot be negative.
    e.U8(kProcessNegative).U8(0).U8(ModeSelector(2)).I32(-5);
    e.U8(kProcessNegative).U8(1).U8(ModeSelector(1)).I32(std::numeric_limits<int32_t>::min());
    Tone(e, kProcessMono, 3, 0, 1, kNoteA3, kLevel8000);
    Tone(e, kProcessMono, 3, 1, 3, kNoteA3, kLevel8000);
    Tone(e, kProcessMono, 3, 5000, 3, kNoteA3, kLevel8000);
    return e.Bytes();
}

std::vector<uint8_t> HostWithoutAdapter() {
    // The first argument is 0 in the other seeds, except for the 8 in DeferredInit.
    Encoder e(7, RateSelector(44100));
    Chord(e);
    Tone(e, kProcessMono, 3, 3000, 1, kNoteA3, kLevel8000);
    Tone(e, kProcessStereo, 3, 3000, 1, kNoteA3, kLevel8000);
    e.U8(kReset).I32(0);
    e.U8(kDescribe).U8(10).I32(64);
    return e.Bytes();
}

std::vector<uint8_t> DeferredInit() {
    Encoder e(8, RateSelector(44100));
    Chord(e);
    Tone(e, kProcessMono, 3, 2000, 1, kNoteA3, kLevel8000);  // no adapter yet
    e.U8(kInit);
    // Sent again because the first chord went out before kInit.
    ApplyAll(e, kHarmonizer, kTriad);
    Tone(e, kProcessMono, 3, 4000, 3, kNoteA3, kLevel8000);
    return e.Bytes();
}

// Pans selectors of kPans: 0 centre, 1 left, 2 right, 3 -0.5, 4 +0.5, 7 NaN, 8 +inf.
void StartPanned(Encoder& e, const std::vector<uint8_t>& pans) {
    e.U8(kStartPanned);
    // Writes 16 selectors in any case; voices past the end of `pans` get 0, the centre.
    for (size_t v = 0; v < 16; ++v) e.U8(v < pans.size() ? pans[v] : 0);
}

void PannedTone(Encoder& e, uint16_t count, uint8_t repeats, uint8_t note, bool inPlace) {
    e.U8(kProcessPanned).U8(kModeNormal).U16(count).U8(static_cast<uint8_t>(repeats - 1));
    // The in-place byte comes after the whole source description, so a hand-written panned
    // operation must end with it too.
    e.U8(kTone).U8(note).U8(kLevel8000).U8(inPlace ? 1 : 0);
}

std::vector<uint8_t> PannedChordWithOptions() {
    Encoder e(0, RateSelector(48000));
    Chord(e);
    StartPanned(e, {0, 1, 2});
    PannedTone(e, 1000, 6, kNoteA3, false);
    e.U8(kSetOptions).U8(2).U8(2);  // periodicity detector, formants preserved
    PannedTone(e, 777, 6, kNoteE4, true);
    e.U8(kSetOptions).U8(1).U8(2);
    PannedTone(e, 4096, 2, kNoteA3, false);
    e.U8(kSetOptions).U8(kRawSelector).I32(-7).U8(0);  // out of range: the defaults
    PannedTone(e, 333, 4, kNoteA3, false);
    return e.Bytes();
}

std::vector<uint8_t> PannedOddPansResetsAndMono() {
    Encoder e(0, RateSelector(44100));
    Chord(e);
    // Nine pans for a chord of three tracks: the first three voices get the odd values and the
    // rest belong to voices without a note.
    StartPanned(e, {7, 8, 9, 10, 11, 12, 13, 3, 4});
    PannedTone(e, 3000, 2, kNoteA3, false);
    e.U8(kReset).I32(0);
    ApplyAll(e, kHarmonizer, kTriad);
    PannedTone(e, 2500, 2, kNoteA3, true);  // restarted with the stream
    Tone(e, kProcessMono, 3, 1000, 2, kNoteA3, kLevel8000);  // the record falls out of step
    PannedTone(e, 2000, 2, kNoteE4, false);
    Burst(e, std::numeric_limits<float>::quiet_NaN(), false, 500, 1);
    PannedTone(e, 5000, 2, kNoteA3, false);
    // The final 0 is the in-place byte; kSilence itself takes no arguments.
    e.U8(kProcessPanned).U8(ModeSelector(2)).U16(600).U8(0).U8(kSilence).U8(0);
    e.U8(kProcessPanned).U8(ModeSelector(1)).U16(600).U8(0).U8(kSilence).U8(0);
    return e.Bytes();
}

}  // namespace
}  // namespace zk::fuzz

int main(int argc, char** argv) {
    using namespace zk::fuzz;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // Each name becomes a file name in DIR. The byte strings are all built before the first file
    // is opened.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"harmonizer-chord", HarmonizerChord()},
        {"pitchshift-sixteen-voices", PitchShiftSixteenVoices()},
        {"nan-burst-then-recovery", NanBurstThenRecovery()},
        {"infinities-and-largest-floats", InfinitiesAndLargestFloats()},
        {"denormals-and-huge-spikes", DenormalsAndHugeSpikes()},
        {"stereo-and-work-modes", StereoAndWorkModes()},
        {"odd-sample-rates", OddSampleRates()},
        {"odd-calls-and-counts", OddCallsAndCounts()},
        {"host-without-adapter", HostWithoutAdapter()},
        {"deferred-init", DeferredInit()},
        {"panned-chord-with-options", PannedChordWithOptions()},
        {"panned-odd-pans-resets-and-mono", PannedOddPansResetsAndMono()},
    };
    for (const auto& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // The first failure ends the run with 1 and leaves the files already written. DIR must
        // exist, as fopen creates no folders.
        if (file == nullptr || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(file);
        std::printf("%s: %zu bytes\n", path.c_str(), seed.bytes.size());
    }
    return 0;
}
