/*
 * Describes the plug-ins' ports and orders them into a mono and a stereo layout. Each port has an
 * id, from which DescribePort fills a PortInfo with symbol, range, default, style and labels. A
 * layout is a table from a plug-in's own port index to these ids; DescribeLayoutPort looks the id
 * up, has DescribePort fill the record and then adapts it to the layout. The resulting record is
 * also the input of ClampControl and NamesEveryNote, so a range or style set here decides how
 * control values are cleaned.
 */
#include "chain/plugin_controls.h"

#include <cmath>
#include <cstdio>

#include "chain/pan_controls.h"
#include "chain/note_mapping.h"
#include "boundary/parameters.h"

namespace zk {
namespace {

// The prefix must be a string literal, because the compiler joins it to each number: "note_" gives
// "note_1" to "note_16". The joined texts are literals too, so a PortInfo can point at them for as
// long as the program runs.
#define ZK_VOICE_TEXTS(prefix)                                                              \
    {                                                                                       \
        prefix "1", prefix "2", prefix "3", prefix "4", prefix "5", prefix "6", prefix "7", \
            prefix "8", prefix "9", prefix "10", prefix "11", prefix "12", prefix "13",     \
            prefix "14", prefix "15", prefix "16"                                           \
    }
constexpr const char* kNoteSymbols[kVoiceSlots] = ZK_VOICE_TEXTS("note_");
constexpr const char* kLevelSymbols[kVoiceSlots] = ZK_VOICE_TEXTS("level_");
constexpr const char* kDetuneSymbols[kVoiceSlots] = ZK_VOICE_TEXTS("detune_");
constexpr const char* kNoteNames[kVoiceSlots] = ZK_VOICE_TEXTS("Note ");
constexpr const char* kLevelNames[kVoiceSlots] = ZK_VOICE_TEXTS("Level ");
constexpr const char* kDetuneNames[kVoiceSlots] = ZK_VOICE_TEXTS("Detune ");
constexpr const char* kChannelLabels[kMidiChannelCount] = ZK_VOICE_TEXTS("");
constexpr const char* kPanSymbols[kVoiceSlots] = ZK_VOICE_TEXTS("pan_");
constexpr const char* kPanNames[kVoiceSlots] = ZK_VOICE_TEXTS("Pan ");
constexpr const char* kVoiceGroupNames[kVoiceSlots] = ZK_VOICE_TEXTS("Voice ");
#undef ZK_VOICE_TEXTS
// Two digits: hosts that order groups by their URI's text (jalv) keep the voices in order.
constexpr const char* kVoiceGroupSymbols[kVoiceSlots] = {
    "voice_01", "voice_02", "voice_03", "voice_04", "voice_05", "voice_06", "voice_07", "voice_08",
    "voice_09", "voice_10", "voice_11", "voice_12", "voice_13", "voice_14", "voice_15", "voice_16"};
// The C of each octave the note controls reach (MIDI 12 .. 120), and A4.
constexpr const char* kOctaveLabels[] = {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9"};

// Without MIDI, the first three voices play the render tool's default chord.
constexpr int kDefaultVoiceNotes[3] = {72, 76, 79};  // C5, E5, G5

// The index goes straight into the descriptor table, so it must be one of the machine's
// parameters.
const ParameterDescriptor& Parameter(ParameterIndex index) {
    return *kMachineDescriptor.parameters[index];
}

// A control for one of the machine's byte parameters: its range, default and
// value texts as scale points.
void MachineByteControl(ParameterIndex parameter, const char* symbol, uint32_t style,
                        PortInfo& info, char (*textStore)[16]) {
    // Range, default and name come from the machine's own descriptor, so a change there reaches
    // the control without an edit here.
    const ParameterDescriptor& descriptor = Parameter(parameter);
    info.kind = PortKind::kControl;
    info.symbol = symbol;
    info.name = descriptor.description;
    info.minimum = static_cast<float>(descriptor.minValue);
    info.maximum = static_cast<float>(descriptor.maxValue);
    info.defaultValue = static_cast<float>(descriptor.defaultValue);
    info.style = style | kStyleInteger;
    // Without a text store the control is still complete except for its scale points.
    if (textStore == nullptr) return;
    // Point n keeps its text in row n of the store, so the store needs kMaxScalePoints rows of 16
    // characters and must live as long as the PortInfo is read. The count has to start at 0, which
    // DescribePort's reset ensures.
    for (int32_t value = descriptor.minValue;
         value <= descriptor.maxValue && info.scalePointCount < kMaxScalePoints; ++value) {
        // A value without a text gets no point and uses up no row, so a point's position need not
        // equal its value.
        const char* text = DescribeParameterText(parameter, value);
        if (text == nullptr) continue;
        // Some texts live in the machine's shared buffer: keep a copy.
        char* copy = textStore[info.scalePointCount];
        // The 16 characters include the terminator, so a text longer than 15 is cut.
        std::snprintf(copy, 16, "%s", text);
        info.scalePoints[info.scalePointCount++] = ScalePoint{value, copy};
    }
}

void NoteControl(const char* symbol, const char* name, int defaultNote, PortInfo& info) {
    info.kind = PortKind::kControl;
    info.symbol = symbol;
    info.name = name;
    info.minimum = static_cast<float>(kNoteControlOff);
    info.maximum = static_cast<float>(kNoteControlMax);
    info.defaultValue = static_cast<float>(defaultNote);
    info.style = kStyleInteger;
    // This unit on an input control is what NamesEveryNote looks for.
    info.unit = PortUnit::kMidiNote;
    // Appends twelve points in all: Off, ten Cs and A4. Nothing here checks for room, so PortInfo
    // must hold at least that many.
    info.scalePoints[info.scalePointCount++] = ScalePoint{kNoteControlOff, "Off"};
    for (int octave = 0; octave < 10; ++octave) {
        // Octave 0 gives MIDI 12 (C0) and octave 9 gives 120 (C9).
        const int midi = kLowestMidiNote + 12 * octave;
        info.scalePoints[info.scalePointCount++] = ScalePoint{midi, kOctaveLabels[octave]};
        // True just for octave 4, where midi is 60 and 60 + 9 = 69. Adding A4 inside the loop
        // places it between C4 and C5, which keeps the points in rising order.
        if (midi + 9 == kMidiA4) info.scalePoints[info.scalePointCount++] = ScalePoint{kMidiA4, "A4"};
    }
}

void FloatControl(const char* symbol, const char* name, float minimum, float maximum,
                  float defaultValue, PortUnit unit, PortInfo& info) {
    // Leaves style, group, direction and scale points untouched. Callers set those they need
    // afterwards, and the others keep the values of DescribePort's reset.
    info.kind = PortKind::kControl;
    info.symbol = symbol;
    info.name = name;
    info.minimum = minimum;
    info.maximum = maximum;
    info.defaultValue = defaultValue;
    info.unit = unit;
}

// An integer choice of two labelled values; the first is the default.
void ChoiceControl(const char* symbol, const char* name, ScalePoint first, ScalePoint second,
                   PortInfo& info) {
    // The two values also become the minimum and maximum, so the first must be the smaller one.
    FloatControl(symbol, name, static_cast<float>(first.value), static_cast<float>(second.value),
                 static_cast<float>(first.value), PortUnit::kNone, info);
    info.style = kStyleInteger | kStyleEnumeration;
    info.scalePoints[0] = first;
    info.scalePoints[1] = second;
    info.scalePointCount = 2;
}

}  // namespace

// Takes a port id, not a position in a layout. The id must exist: after the switch it is turned
// into a voice number that indexes the tables directly.
void DescribePort(uint32_t index, PortInfo& info, char (*textStore)[16]) {
    // The helpers set only some fields and append points at scalePointCount, so labels or flags
    // left from an earlier port would otherwise remain in a reused record.
    info = PortInfo{};
    info.index = index;
    info.group = kNoGroup;
    switch (index) {
        case kAudioIn:
            info.kind = PortKind::kAudio;
            info.symbol = "in";
            info.name = "In";
            return;
        case kAudioOut:
            info.kind = PortKind::kAudio;
            info.output = true;
            info.symbol = "out";
            info.name = "Out";
            return;
        case kMidiIn:
            info.kind = PortKind::kMidi;
            info.symbol = "midi_in";
            info.name = "MIDI In";
            return;
        case kLatencyOut:
            // 2048 at the machine's rates; more above 48 kHz, through the rate converter.
            FloatControl("latency", "Latency", 0.0f, kMostLatency, 2048.0f, PortUnit::kFrame, info);
            info.output = true;
            info.style = kStyleInteger | kStyleLatency;
            return;
        case kPitchHzOut:
            FloatControl("pitch_hz", "Detected pitch", 0.0f, 20000.0f, 0.0f, PortUnit::kHz, info);
            info.output = true;
            return;
        case kPitchNoteOut:
            FloatControl("pitch_note", "Detected note", 0.0f, 131.0f, 0.0f, PortUnit::kMidiNote, info);
            info.output = true;
            info.style = kStyleInteger;
            return;
        case kVoiceSource:
            FloatControl("voice_source", "Voice source", kVoiceSourceControls, kVoiceSourceMidi,
                         kVoiceSourceControls, PortUnit::kNone, info);
            info.style = kStyleInteger | kStyleEnumeration;
            info.scalePoints[0] = ScalePoint{kVoiceSourceControls, "Controls"};
            info.scalePoints[1] = ScalePoint{kVoiceSourceMidi, "MIDI"};
            info.scalePointCount = 2;
            return;
        case kInputGain:
            FloatControl("input_gain", "Input gain", kGainMinDb, kGainMaxDb, 0.0f, PortUnit::kDb, info);
            info.group = kLevelsGroup;
            return;
        case kOutputGain:
            FloatControl("output_gain", "Output gain", kGainMinDb, kGainMaxDb, kDefaultOutputGainDb, PortUnit::kDb,
                         info);
            info.group = kLevelsGroup;
            return;
        case kDryLevel:
            FloatControl("dry_level", "Dry level", kDryOffDb, kDryMaxDb, kDryOffDb, PortUnit::kDb, info);
            // The minimum doubles as the off position and is the default. A scale point holds an
            // integer, so kDryOffDb has to be a whole number for the label to sit exactly on the
            // minimum.
            info.scalePoints[0] = ScalePoint{static_cast<int32_t>(kDryOffDb), "Off"};
            info.scalePointCount = 1;
            info.group = kLevelsGroup;
            return;
        case kPitchDetect:
            MachineByteControl(kPitchDtctParam, "pitch_detect", kStyleToggled, info, textStore);
            return;
        case kMode:
            MachineByteControl(kModeParam, "mode", kStyleEnumeration, info, textStore);
            return;
        case kRoot:
            MachineByteControl(kRootParam, "root", kStyleEnumeration, info, textStore);
            return;
        case kScale:
            MachineByteControl(kScaleParam, "scale", kStyleEnumeration, info, textStore);
            return;
        case kScaleShift:
            // Not an enumeration, unlike root and scale; MachineByteControl still adds the integer
            // style.
            MachineByteControl(kScaleShiftParam, "scale_shift", kStyleNone, info, textStore);
            return;
        case kVonkHack:
            MachineByteControl(kVonkHackParam, "vonk_hack", kStyleToggled, info, textStore);
            return;
        case kMidiChannel:
            FloatControl("midi_channel", "MIDI channel", kMidiChannelOmni, kMidiChannelCount, kMidiChannelOmni,
                         PortUnit::kNone, info);
            info.style = kStyleInteger | kStyleEnumeration | kStyleNotAutomatic;
            info.scalePoints[0] = ScalePoint{kMidiChannelOmni, "Omni"};
            // Slot and value coincide here: slot 0 is Omni and slot c is channel c, as
            // VoiceAllocator::SetChannel expects the number. That makes 17 points.
            for (int c = 1; c <= kMidiChannelCount; ++c) info.scalePoints[c] = ScalePoint{c, kChannelLabels[c - 1]};
            info.scalePointCount = 1 + kMidiChannelCount;
            return;
        case kNativeRate:
            FloatControl("native_rate", "Native rate", 0.0f, 1.0f, 0.0f, PortUnit::kNone, info);
            // The integer style isn't needed for whole values, since ClampControl rounds toggled
            // controls as well.
            info.style = kStyleToggled | kStyleReadAtActivate | kStyleNotAutomatic;
            return;
        case kEngine:
            ChoiceControl("engine", "Engine", {kEngineSpectral, "Spectral"}, {kEngineLive, "Live"}, info);
            return;
        case kLowestPitch:
            FloatControl("lowest_pitch", "Lowest pitch", kLowestPitchMinHz, kLowestPitchMaxHz, kLowestPitchDefaultHz,
                         PortUnit::kHz, info);
            info.style = kStyleInteger;
            return;
        case kNotifyOut:
            info.kind = PortKind::kNotify;
            info.output = true;
            info.symbol = "notify";
            info.name = "Status";
            return;
        case kBaseNote:
            // Only the name comes from the machine's parameter. The range is that of the note
            // controls, in MIDI numbers, and not the range of the machine's note byte.
            NoteControl("base_note", Parameter(kBaseNoteParam).description, kNoteControlOff, info);
            return;
        case kAudioInRight:
            info.kind = PortKind::kAudio;
            info.symbol = "in_r";
            info.name = "In right";
            return;
        case kAudioOutRight:
            info.kind = PortKind::kAudio;
            info.output = true;
            info.symbol = "out_r";
            info.name = "Out right";
            return;
        case kInputMix:
            ChoiceControl("input_mix", "Input", {kInputMixLeft, "Left channel"}, {kInputMixSum, "Sum of both"},
                          info);
            return;
        case kDetector:
            ChoiceControl("detector", "Pitch detector", {kDetectorSpectral, "Spectral peaks"},
                          {kDetectorPeriodicity, "Periodicity"}, info);
            // ChoiceControl has made the first value the default; this control starts on the
            // second, so the line must follow that call.
            info.defaultValue = static_cast<float>(kDetectorPeriodicity);
            return;
        case kFormants:
            ChoiceControl("formants", "Formants", {kFormantsShift, "Shift with pitch"},
                          {kFormantsPreserve, "Preserve"}, info);
            return;
        default:
            break;
    }
    // Ids that reach this point belong to a single voice. The pan ids lie above the note, level
    // and detune ids, so they must be taken out before the division by three below.
    if (index >= kFirstPanPort) {
        const auto voice = static_cast<int>(index - kFirstPanPort);
        // The second voice, for example, starts at -50 percent, left of centre.
        FloatControl(kPanSymbols[voice], kPanNames[voice], kPanLeftPercent, kPanRightPercent,
                     kDefaultPanPercent[voice], PortUnit::kPercent, info);
        info.group = voice;
        return;
    }
    // Each voice has three ports in a row: note, level, detune. Offset 7 from kFirstVoicePort is
    // therefore voice 2 (7 / 3), and its remainder 1 selects the level.
    const int voice = static_cast<int>(index - kFirstVoicePort) / 3;
    info.group = voice;
    switch ((index - kFirstVoicePort) % 3) {
        case 0:
            // Voices 0 to 2 start with the chord 72, 76, 79; the others start at Off.
            NoteControl(kNoteSymbols[voice], kNoteNames[voice],
                        voice < 3 ? kDefaultVoiceNotes[voice] : kNoteControlOff, info);
            return;
        case 1: {
            // The machine's Velocity byte itself: 128ths of full level.
            const ParameterDescriptor& velocity = Parameter(kVelocityParam);
            FloatControl(kLevelSymbols[voice], kLevelNames[voice],
                         static_cast<float>(velocity.minValue), static_cast<float>(velocity.maxValue),
                         static_cast<float>(velocity.defaultValue), PortUnit::kLevel128, info);
            info.style = kStyleInteger;
            return;
        }
        default: {
            // Cents: the machine's Detune byte less its centre.
            const ParameterDescriptor& detune = Parameter(kDetuneParam);
            // The descriptor's default is the byte for no detuning, so subtracting it from both
            // limits puts that position at 0 cents. The machine's byte is the control's value plus
            // this centre.
            const auto centre = static_cast<float>(detune.defaultValue);
            FloatControl(kDetuneSymbols[voice], kDetuneNames[voice],
                         static_cast<float>(detune.minValue) - centre,
                         static_cast<float>(detune.maxValue) - centre, 0.0f, PortUnit::kCent, info);
            info.style = kStyleInteger;
            return;
        }
    }
}

namespace {

struct MonoIds {
    uint32_t ids[kPortCount];
    // The empty initialiser fills the array with zeros first; before C++20 a constexpr constructor
    // must initialise each member.
    constexpr MonoIds() : ids() {
        // In the mono plug-in a port's index is its id, so ids below kPortCount can't be
        // renumbered without moving mono ports.
        for (uint32_t id = 0; id < kPortCount; ++id) ids[id] = id;
    }
};
constexpr MonoIds kMonoIds{};

// Stereo audio first, then the mono plug-in's controls and MIDI input in their
// order, then the stereo controls, then the notify port, then the ports
// appended to both plug-ins after it.
struct StereoIds {
    uint32_t ids[kPortIdCount];  // every id once
    constexpr StereoIds() : ids() {
        // The table is built at compile time. An id too many would write past the array and fail
        // to compile, but an id too few would compile and leave a zero entry at the end.
        uint32_t n = 0;
        ids[n++] = kAudioIn;
        ids[n++] = kAudioInRight;
        ids[n++] = kAudioOut;
        ids[n++] = kAudioOutRight;
        // Stops before kNotifyOut so that the stereo controls can come between; the last loop
        // resumes there.
        for (uint32_t id = kMidiIn; id < kNotifyOut; ++id) ids[n++] = id;
        ids[n++] = kInputMix;
        for (int v = 0; v < kVoiceSlots; ++v) ids[n++] = VoicePanPort(v);
        // A port appended below kPortCount joins both plug-ins through this loop, at the end of
        // each. Ids from kPortCount upwards are absent from the mono table and have to be listed
        // above by name.
        for (uint32_t id = kNotifyOut; id < kPortCount; ++id) ids[n++] = id;
    }
};
constexpr StereoIds kStereoIds{};

// The layouts hold pointers to the two tables, which have static storage and so outlast any
// caller's use.
const PluginLayout kMono{false, kPortCount, kMonoIds.ids};
const PluginLayout kStereo{true, kPortIdCount, kStereoIds.ids};

}  // namespace

const char* GroupSymbol(int group) {
    if (group == kLevelsGroup) return "levels";
    // A group that is neither the levels nor one of the voices yields null, so callers must test
    // the result before using it as text.
    return group >= 0 && group < kVoiceSlots ? kVoiceGroupSymbols[group] : nullptr;
}

const char* GroupName(int group) {
    if (group == kLevelsGroup) return "Levels";
    return group >= 0 && group < kVoiceSlots ? kVoiceGroupNames[group] : nullptr;
}

uint32_t PluginLayout::IndexOf(uint32_t id) const {
    for (uint32_t index = 0; index < portCount; ++index) {
        if (ids[index] == id) return index;
    }
    // The port count means "not in this layout", as no valid index reaches it. The mono layout
    // gives it for an id of kPortCount or above.
    return portCount;
}

const PluginLayout& MonoLayout() { return kMono; }
const PluginLayout& StereoLayout() { return kStereo; }

void DescribeLayoutPort(const PluginLayout& layout, uint32_t index, PortInfo& info, char (*textStore)[16]) {
    // The index must be below layout.portCount; it is not checked.
    const uint32_t id = layout.ids[index];
    DescribePort(id, info, textStore);
    // DescribePort has stored the id here. In the stereo layout id and position can differ, so the
    // position has to replace it after that call.
    info.index = index;
    // The left channels share their ids with the mono plug-in's only channels, which keep the
    // plain "in" and "out". The new symbols match "in_r" and "out_r".
    if (layout.stereo && id == kAudioIn) {
        info.symbol = "in_l";
        info.name = "In left";
    }
    if (layout.stereo && id == kAudioOut) {
        info.symbol = "out_l";
        info.name = "Out left";
    }
}

float ClampControl(const PortInfo& info, float value) {
    // Must come before the limits: fmax ignores a NaN operand, so NaN would end up as the minimum
    // instead of the default. Infinities also give the default, not the nearest limit.
    if (!std::isfinite(value)) return info.defaultValue;
    float clamped = std::fmin(info.maximum, std::fmax(info.minimum, value));
    // Halves round upwards, for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
    if ((info.style & (kStyleInteger | kStyleToggled)) != 0) clamped = std::floor(clamped + 0.5f);
    // Runs on the rounded value, so for a switch from 0 to 1 an input of 0.4 is off and 0.5 is on.
    if ((info.style & kStyleToggled) != 0 && clamped > info.minimum) clamped = info.maximum;
    return clamped;
}

bool NamesEveryNote(const PortInfo& info) {
    // The output test keeps out the detected note, which has the same unit but is a reading and
    // not a control to set.
    return info.kind == PortKind::kControl && !info.output && info.unit == PortUnit::kMidiNote;
}

}  // namespace zk
