// The plug-ins' ports: indexes, symbols, ranges and labels. One table that
// every plug-in format reads (the LV2 bundle generator writes the .ttl from it,
// the glues clamp control values to the declared ranges), so they cannot disagree.
#pragma once

#include <cstdint>

#include "chain/note_mapping.h"
#include "harmony/note_names.h"

namespace zk {

constexpr int kVoiceSlots = 16;

// Port indexes. The seven machine settings follow the machine's parameter
// order; then three ports per voice, in the order of the machine's track block.
enum PortIndex : uint32_t {
    kAudioIn,
    kAudioOut,
    kMidiIn,
    kLatencyOut,
    kPitchHzOut,
    kPitchNoteOut,
    kVoiceSource,
    kInputGain,
    kOutputGain,
    kDryLevel,
    kPitchDetect,
    kMode,
    kRoot,
    kScale,
    kScaleShift,
    kVonkHack,
    kBaseNote,
    kFirstVoicePort,
    // Ports added later go after the voices' ports (index 64, detune_16), in
    // the order they came, so that no earlier index moves.
    kDetector = kFirstVoicePort + 3 * kVoiceSlots,  // the signal path's options beyond
    kFormants,                                      // the machine's parameters
    kMidiChannel,  // the channel the MIDI input listens to, or omni
    kNativeRate,   // above 48 kHz: run the machine at the session rate, unconverted
    kNotifyOut,    // the status for the UI
    kEngine,       // the voices' engine: spectral or live
    kLowestPitch,  // the live engine's lowest input pitch
    kPortCount,
};

// The stereo plug-in's own ports, beyond the mono plug-in's: ids that follow
// the mono indexes, so that one table describes both plug-ins' ports.
enum StereoPortId : uint32_t {
    kAudioInRight = kPortCount,
    kAudioOutRight,
    kInputMix,      // what the machine hears: the left channel or both
    kFirstPanPort,  // pan_1 .. pan_16
    kPortIdCount = kFirstPanPort + kVoiceSlots,
};

constexpr uint32_t VoicePanPort(int voice) { return kFirstPanPort + static_cast<uint32_t>(voice); }

constexpr uint32_t VoiceNotePort(int voice) { return kFirstVoicePort + 3 * static_cast<uint32_t>(voice); }
constexpr uint32_t VoiceLevelPort(int voice) { return VoiceNotePort(voice) + 1; }
constexpr uint32_t VoiceDetunePort(int voice) { return VoiceNotePort(voice) + 2; }

// Note controls: MIDI numbers; the value just below the machine's lowest note
// (C0 = MIDI 12) means "Off".
constexpr int kNoteControlOff = 11;
constexpr int kNoteControlMax = 127;
// Gains in dB; the dry level's minimum means "no dry signal".
constexpr float kGainMinDb = -40.0f;
constexpr float kGainMaxDb = 40.0f;
constexpr float kDryOffDb = -90.0f;
constexpr float kDryMaxDb = 24.0f;
// The plug-ins' output gain by default: the default chord (three voices at
// full level) over a full-scale input peaks about 7 dB above full scale, so
// the voices come out 8 dB down and stay under it.
constexpr float kDefaultOutputGainDb = -8.0f;
// The latency port's bound: the machine's 2048 samples at 16 times its rate, and the converters' look-ahead.
constexpr float kMostLatency = 16.0f * 2048.0f + 4096.0f;
constexpr int kVoiceSourceControls = 0;
constexpr int kVoiceSourceMidi = 1;
// The options' values: VoiceOptionsFrom (dsp/voice_options.h) reads them.
// The plug-ins hear with the periodicity detector by default: its voicing
// does not depend on the level, so quietly recorded material is harmonized
// (the machine's spectral tracker falls silent under about -34 dBFS).
constexpr int kDetectorSpectral = 0;
constexpr int kDetectorPeriodicity = 1;
constexpr int kFormantsShift = 0;
constexpr int kFormantsPreserve = 1;
// The engine control: the machine's frames, or the live engine.
constexpr int kEngineSpectral = 0;
constexpr int kEngineLive = 1;
// The live engine's lowest input pitch, in Hz.
constexpr float kLowestPitchMinHz = 50.0f;
constexpr float kLowestPitchMaxHz = 400.0f;
constexpr float kLowestPitchDefaultHz = 80.0f;
// The MIDI channel control: omni, or a channel 1..16.
constexpr int kMidiChannelOmni = 0;
constexpr int kMidiChannelCount = 16;
// The stereo input mix: the first channel, or the two channels' mean.
constexpr int kInputMixLeft = 0;
constexpr int kInputMixSum = 1;
constexpr float kPanLeftPercent = -100.0f;
constexpr float kPanRightPercent = 100.0f;

// kMidi: the atom input (MIDI and the UI's requests); kNotify: the atom output to the UI.
enum class PortKind { kAudio, kMidi, kControl, kNotify };

// How a control reads in a host.
enum PortStyle : uint32_t {
    kStyleNone = 0,
    kStyleInteger = 1u << 0,
    kStyleToggled = 1u << 1,
    kStyleEnumeration = 1u << 2,
    kStyleLatency = 1u << 3,
    kStyleReadAtActivate = 1u << 4,  // read when the plug-in is activated, not in run()
    kStyleNotAutomatic = 1u << 5,    // a setting, not something to automate
};

enum class PortUnit { kNone, kDb, kCent, kMidiNote, kHz, kFrame, kLevel128, kPercent };

// Port groups: one per voice, one for the levels, in the bundle as pg:Group.
constexpr int kNoGroup = -1;
constexpr int kLevelsGroup = kVoiceSlots;  // groups 0..15 are the voices

// A group's symbol (its URI's fragment: levels, voice_01 .. voice_16, whose
// text sorts in the voices' order) and its name ("Levels", "Voice 1"); null
// for no such group.
const char* GroupSymbol(int group);
const char* GroupName(int group);

struct ScalePoint {
    int32_t value;
    const char* label;  // may point at a buffer of the caller (see DescribePort)
};

constexpr int kMaxScalePoints = 17;

struct PortInfo {
    uint32_t index;
    PortKind kind;
    bool output;
    const char* symbol;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    uint32_t style;
    PortUnit unit;
    int group;  // kNoGroup, a voice 0..15 or kLevelsGroup
    int scalePointCount;
    ScalePoint scalePoints[kMaxScalePoints];
};

// Fills `info` for port id `index` (< kPortIdCount; the mono plug-in's index). Labels of scale points come from
// the machine's value texts; the few that the machine formats into its shared
// buffer are copied into `textStore` (kMaxScalePoints texts of 16 bytes), which
// must outlive `info`. With `textStore` null the machine's controls get no
// scale points and the shared buffer is not touched (as the plug-in needs).
// Not for the audio thread.
void DescribePort(uint32_t index, PortInfo& info, char (*textStore)[16]);

// A plug-in's ports: the port id at each of its indexes. The mono plug-in's
// index is the id; the stereo plug-in has a layout of its own from the same
// ids (the mono's ports but the audio ones, then its own), so no port list is
// kept twice.
struct PluginLayout {
    bool stereo;  // named as the machine, with " (stereo)"

    uint32_t portCount;
    const uint32_t* ids;

    // The index of port id `id`, or portCount when the plug-in has no such port.
    uint32_t IndexOf(uint32_t id) const;
};

const PluginLayout& MonoLayout();
const PluginLayout& StereoLayout();
// DescribePort for the port at `index` of `layout`: info.index is that index,
// and the stereo plug-in's left audio ports get their own symbols.
void DescribeLayoutPort(const PluginLayout& layout, uint32_t index, PortInfo& info, char (*textStore)[16]);

// A control value clamped to its port's range (non-finite: the default), and
// rounded to a whole number where the port is integer or toggled.
float ClampControl(const PortInfo& info, float value);

// A note input names every note it accepts: the table's labels ("Off") and
// each note's name ("C4", "C#4", ..., A4 = MIDI 69). With every value named it
// is an enumeration too, which hosts show as a list of the names.
bool NamesEveryNote(const PortInfo& info);

// The control's labelled values in order, as add(label, value): the table's
// scale points, or for a note input every note's. A label lives only for the
// call it is passed to.
template <class Add>
void ForEachValueLabel(const PortInfo& info, Add&& add) {
    if (!NamesEveryNote(info)) {
        for (int s = 0; s < info.scalePointCount; ++s) add(info.scalePoints[s].label, info.scalePoints[s].value);
        return;
    }
    for (auto value = static_cast<int32_t>(info.minimum); value <= static_cast<int32_t>(info.maximum); ++value) {
        char name[kNoteCodeNameSize];
        const char* label = nullptr;
        for (int s = 0; s < info.scalePointCount && label == nullptr; ++s) {
            if (info.scalePoints[s].value == value) label = info.scalePoints[s].label;
        }
        if (label == nullptr && MidiNoteHasCode(value)) label = NoteCodeName(MidiToNoteCode(value), name);
        if (label != nullptr) add(label, value);
    }
}

}  // namespace zk
