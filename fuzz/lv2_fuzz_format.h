// The byte format of one input of the LV2 fuzzer, shared by the fuzzer and the
// seed writer. The same two-byte header and reading rules as fuzz_format.h
// (Encoder writes both): flags, then a sample-rate selector; then operations.
//
// Flags: bit 0 the stereo plug-in, bit 1 no URID map, bit 2 notify left
// unconnected, bit 3 midi_in left unconnected, bit 4 audio processed in place.
#pragma once

#include <cstdint>
#include <limits>

#include "fuzz/fuzz_format.h"

namespace zk::fuzz::lv2 {

enum Flag : uint8_t {
    kStereo = 1,
    kNoMap = 2,
    kNoNotify = 4,
    kNoMidi = 8,
    kInPlace = 16,
};

enum Op : uint8_t {
    kRun = 0,     // length u16 % (kLongestBlock + 1), audio source, notify capacity selector,
                  // sequence flags, event count byte % kMostEvents, the events
    kSetControl,  // port id byte (% kPortIdCount; ids the plug-in lacks are skipped), value
                  // selector: below 100 min + (max - min) * s / 99, below kRawSelector
                  // SpecialValues()[s % their count], at it a raw float
    kActivate,    // deactivate, then activate (native_rate is read here)
    kConnect,     // port id byte: its connection toggles between null and the host's buffer
    kOpCount
};

// Audio sources, in file units (full scale ±1.0). Arguments follow the kind byte.
enum Source : uint8_t {
    kSilence = 0,  // none
    kTone,         // note byte, level selector; phase kept across runs
    kNoise,        // level selector; state kept across runs
    kConstant,     // special value selector (SpecialValues)
    kRawFloats,    // n = byte % 32 + 1, then n raw floats, repeated
    kSourceCount
};

constexpr double kLevels[] = {0.0, 1.0e-6, 0.01, 0.1, 0.5, 1.0, 4.0, 100.0, 1.0e4, 1.0e8, 1.0e30};

// Sample rates handed to instantiate; at kRawSelector a raw float follows.
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 88200.0, 192000.0, 176400.0, 22050.0,
                             8000.0, 64000.0, 384000.0, 352800.0, 1.0, 1000000.0, 1000000.5,
                             0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 44100.4, 47999.6, 768000.0,
                             705600.0, 11025.0};

// Notify capacities (the atom size the host gives); at kRawSelector a u16 follows.
constexpr uint32_t kCapacities[] = {8192, 0, 4, 7, 8, 15, 16, 100, 271, 272, 300, 327, 328,
                                    335, 336, 343, 344, 400, 1024};

// Sequence flags: bit 0 beat time, bit 1 not a sequence (atom:Chunk), bits 4..7
// bytes taken off the declared size (the last event cut short).
enum SequenceFlag : uint8_t { kBeatTime = 1, kNotASequence = 2 };

constexpr int kMostEvents = 24;

// An event: kind byte, frame selector (below kRawSelector a place in the block
// from its start, s * length / 128, so past its end too; at it a raw int32), then:
enum EventKind : uint8_t {
    kMidiMessage = 0,  // status, data 1, data 2: as many data bytes as the status takes
    kMidiBytes,        // n = byte % 48, then n bytes
    kRequest,          // byte: 0 the UI's patch:Get, else an object of n = byte % 24 body bytes, cut
    kOtherAtom,        // type byte (0 atom:Int, 1 an unmapped URID, 2 the status object), n = byte % 40
                       // body bytes of a pattern
    kOversized,        // a MIDI event whose body size is a raw u32
    kEventKindCount
};

constexpr uint32_t kLongestBlock = 65535;  // any u16: hosts rendering offline use long blocks

}  // namespace zk::fuzz::lv2
