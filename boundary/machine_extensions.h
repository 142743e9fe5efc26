// The native library's extensions: tables a host finds by name through a
// third export beside GetInfo and CreateMachine, each with its own version,
// for what the machine's tables do not have. The Windows DLL does not export
// it: a Windows host knows only the two exports and the machine's tables.
//
// A host calls GetMachineExtension(name) with one of the names below and gets
// the table (the same address on every call, valid while the library is
// loaded) or null when the library has no such table. A table's first field
// is its version: a host uses a table only at the version it was built for.
#pragma once

#include <cstdint>

#include "boundary/status_snapshot.h"

namespace zk {

class HostMachineBase;

constexpr const char* kMachineExtensionExport = "GetMachineExtension";
using GetMachineExtensionFunction = const void* (*)(const char* name);

// Observation: what the status window of a machine would show.
constexpr const char* kStatusTableName = "urn:zkchord:extension:status";
constexpr int32_t kStatusTableVersion = 1;
struct StatusTable {
    int32_t version;  // kStatusTableVersion
    // The snapshot the status window of `machine` (made by this library's
    // CreateMachine) copies. Any thread; takes the machine's lock for the copy
    // only; no allocation. Between frames it shows the last frame's state
    // (pitch, note), so a host that cuts its calls at frame boundaries reads
    // every frame's pitch.
    void (*copySnapshot)(HostMachineBase* machine, StatusSnapshot* snapshot);
};

// Configuration: the signal path's options that the machine's parameters lack.
constexpr const char* kVoiceOptionsTableName = "urn:zkchord:extension:voice-options";
constexpr int32_t kVoiceOptionsTableVersion = 1;
struct VoiceOptionsTable {
    int32_t version;  // kVoiceOptionsTableVersion
    // The pitch detector (0 spectral, 1 periodicity) and the formants (0 shift,
    // 1 preserve) of `machine`; other values are the defaults 0. Any thread;
    // takes the machine's lock; no allocation. The choice holds until the next
    // call, across resets; a new machine starts at 0, 0.
    void (*setOptions)(HostMachineBase* machine, int32_t detector, int32_t formants);
};

// Processing: the voices panned into two outputs. The second output's state
// is the library's own, behind an opaque handle.
constexpr const char* kPannedTableName = "urn:zkchord:extension:panned-voices";
constexpr int32_t kPannedTableVersion = 1;
constexpr int32_t kPannedVoices = 16;  // one pan per track
struct PannedVoices;
struct PannedTable {
    int32_t version;  // kPannedTableVersion
    // A silent second output with voice v's pan at pans[v] (-1 left .. +1
    // right), or null when there is no memory for it. Allocates: not on the
    // processing thread while it runs.
    PannedVoices* (*create)(const double* pans);
    // Frees what `create` made; null does nothing.
    void (*destroy)(PannedVoices* voices);
    // Voice `voice`'s pan (clamped to -1..+1, a NaN is the centre) from the
    // next frame on. Processing thread, between process calls; no allocation.
    void (*setPan)(PannedVoices* voices, int32_t voice, double pan);
    // Back to a silent second output, pans kept: call it whenever the
    // machine's stream restarts (after Init or a reset). Processing thread.
    void (*restart)(PannedVoices* voices);
    // As ProcessMono, but `heard` is processed and each voice goes into `left`
    // and `right` with its pan (`left` may be `heard`); returns whether any
    // output sample is audible. Processing thread; takes the machine's lock
    // once per frame, as ProcessMono does; no allocation.
    bool (*process)(HostMachineBase* machine, PannedVoices* voices, const float* heard, float* left, float* right,
                    int32_t count, int32_t mode);
};

// Processing: the live engine, voices made in the time domain at the
// session's own rate with a latency of one period of the lowest pitch plus
// 2 ms. Its state is the library's own, behind an opaque handle; the machine
// it is processed with gives the harmony (settings, tracks, the tracker,
// which follows the engine's pitch with the detector on).
constexpr const char* kLiveTableName = "urn:zkchord:extension:live-voices";
constexpr int32_t kLiveTableVersion = 1;
constexpr int32_t kLiveVoices = 16;  // one pan per track
struct LiveVoices;
struct LiveTable {
    int32_t version;  // kLiveTableVersion
    // A live engine at `sessionRate` Hz (clamped to 8..384 kHz) taking inputs
    // down to `lowestPitchHz` (clamped to 50..400 Hz), with voice v's pan at
    // pans[v] (-1 left .. +1 right; null: all in the centre), or null when
    // there is no memory for it. Allocates: not on the processing thread while
    // it runs.
    LiveVoices* (*create)(int32_t sessionRate, double lowestPitchHz, const double* pans);
    // Frees what `create` made; null does nothing.
    void (*destroy)(LiveVoices* voices);
    // Voice `voice`'s pan (clamped to -1..+1, a NaN is the centre) for the
    // panned processing, from the next 64 samples on. Processing thread,
    // between process calls; no allocation.
    void (*setPan)(LiveVoices* voices, int32_t voice, double pan);
    // A new lowest pitch, and with it a new latency; restarts the stream.
    // Processing thread, between process calls; no allocation.
    void (*configure)(LiveVoices* voices, double lowestPitchHz);
    // Session samples by which every voice's output lags its input:
    // floor(rate * (1 / lowest pitch + 2 ms)). The processing thread, or any
    // while no configure runs; no allocation.
    int32_t (*latency)(const LiveVoices* voices);
    // The stream from silence, pans and lowest pitch kept. Processing thread.
    void (*restart)(LiveVoices* voices);
    // `heard` (host units, any count) into the voices of `machine`'s tracks:
    // into `left` alone when `right` is null, else each voice panned into
    // `left` and `right` (`left` may be `heard`); work modes as ProcessMono
    // (idle and silent-but-audible leave the outputs as they are, silence
    // takes the input as zeros); returns whether any output sample is
    // audible. Processing thread; takes the machine's lock once per 64
    // samples (the harmony and the tracker); no allocation.
    bool (*process)(HostMachineBase* machine, LiveVoices* voices, const float* heard, float* left, float* right,
                    int32_t count, int32_t mode);
};

}  // namespace zk
