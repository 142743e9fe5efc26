// The render tool's command line, in two pure steps: ParseRenderOptions turns
// the arguments into options and an ordered list of parameter edits, and
// ResolveParameters applies those edits, checked against the loaded machine's
// own parameter table, to the bytes a host would write. Neither touches a file
// or a library, so both are tested on plain values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/parameters.h"
#include "tools/render/wav_io.h"

namespace zk::render {

// One parameter setting as the user gave it. Edits apply in command-line
// order, so a later option wins over an earlier one.
struct ParameterEdit {
    enum class Kind {
        kGlobalValue,  // a global parameter's value: `parameter`, `value`
        kGlobalText,   // a global parameter's value text or number: `parameter`, `text`
        kGlobalBytes,  // all seven global bytes as a host writes them: `bytes`
        kTrackCount,   // `value` tracks
        kNotes,        // track count and one note code per track: `bytes`
        kTrackValue,   // one track parameter: `track`, `parameter` (0 note, 1 velocity, 2 detune), `value`
        kTrackBytes,   // one track's three bytes: `track`, `bytes`
    };
    Kind kind = Kind::kGlobalValue;
    std::string option;           // the option as given, for messages
    int32_t parameter = 0;
    int32_t track = 0;            // counted from 1
    int32_t value = 0;
    std::string text;
    std::vector<int32_t> bytes;
};

enum class ChannelMode { kByFile, kMono, kStereo };

struct RenderOptions {
    std::string error;            // empty when the command line is good
    bool help = false;

    // No input and output given: render the built-in demo into outDir.
    bool demo = true;
    std::string inputPath;
    std::string outputPath;
    std::string outDir = "out/demo";
    bool outDirGiven = false;

    int32_t blockSize = 256;      // samples (mono) or pairs (stereo) per host call
    ChannelMode channels = ChannelMode::kByFile;
    int32_t sampleRate = 0;       // Hz told to the machine; 0 = the file's
    std::string machinePath;      // empty = the library beside the executable
    bool raw = false;             // no delay compensation
    bool status = false;
    bool trace = false;
    bool progress = false;        // set by the caller when stderr is a terminal

    // Levels the host applies around the machine, in dB (0: untouched).
    double inputGainDb = 0.0;     // on the file's samples before the machine
    bool inputGainAuto = false;   // measure the input's peak and bring it to -1 dBFS
    double outputGainDb = 0.0;    // on the machine's output
    bool dry = false;             // mix the input, aligned with the output, at dryDb
    double dryDb = 0.0;
    SampleFormat outputFormat = SampleFormat::kFloat;

    std::vector<ParameterEdit> edits;
};

// Parses the arguments after the program name. On a mistake `error` names it.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// The usage text of --help.
std::string UsageText();

// What the tool knows of one parameter: the descriptor's record and the
// machine's value texts (for minValue..maxValue, where the machine has them).
struct ParameterInfo {
    int32_t type = 2;             // 0 note, 2 byte
    std::string name;
    std::string description;
    int32_t minValue = 0;
    int32_t maxValue = 0;
    int32_t noValue = 0;
    int32_t defaultValue = 0;
    std::vector<std::string> valueTexts;  // empty, or one per value from minValue
};

struct ParameterCatalog {
    int32_t minTracks = 1;
    int32_t maxTracks = kMaxTracks;
    std::array<ParameterInfo, kGlobalParamCount> global;
    std::array<ParameterInfo, kTrackParamCount> track;
};

// The bytes of the one update the tool makes before streaming.
struct ParameterPlan {
    int32_t trackCount = 0;
    std::array<uint8_t, kGlobalParamCount> global{};
    std::array<std::array<uint8_t, kTrackParamCount>, kMaxTracks> tracks{};
};

// The chord used when no track option is given: C5, E5, G5.
extern const std::vector<int32_t> kDefaultChord;

// Starts from the descriptor's defaults and the default chord and applies the
// edits in order. False, with `error` naming the option, when a value is out of
// its parameter's range or names no value.
bool ResolveParameters(const std::vector<ParameterEdit>& edits, const ParameterCatalog& catalog,
                       ParameterPlan& plan, std::string& error);

// One line naming every applied byte by its value text, e.g.
// "Parameters: PitchDtct=Enable ...; 3 tracks: 1:Note=C5,Velocity=128,Detune=64 ...".
std::string DescribePlan(const ParameterPlan& plan, const ParameterCatalog& catalog);

// Note names: letter A-G (either case), optional '#' or 'b', octave 0-9.
// A4 is 0x4A. False when the name is malformed or the note lies outside C0..B9.
bool ParseNoteName(const std::string& text, int32_t& code);

// Whether a byte is a note code: octave 0..9 in the high bits, semitone 1..12 in the low.
bool IsNoteCode(int32_t code);

}  // namespace zk::render
