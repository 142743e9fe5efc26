// The render tool's command line: ParseRenderOptions turns the arguments into
// options and an ordered list of parameter edits (tools/render/parameter_plan.h
// turns the edits into bytes). Pure: it touches no file and no library.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "boundary/parameters.h"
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

// A parameter edit that takes effect at a time of the stream (--at).
struct TimedEdit {
    double seconds = 0.0;
    ParameterEdit edit;
};

enum class ChannelMode { kByFile, kMono, kStereo };

struct RenderOptions {
    std::string error;            // empty when the command line is good
    bool help = false;
    bool version = false;         // --version: print the version and stop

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
    bool nativeRate = false;      // above 48 kHz: the machine at the stream's rate, unconverted
    bool status = false;
    bool trace = false;
    bool progress = false;        // set by the caller when stderr is a terminal

    // Levels the host applies around the machine, in dB (0: untouched).
    double inputGainDb = 0.0;     // on the file's samples before the machine
    bool inputGainAuto = false;   // measure the input's peak and bring it to -1 dBFS
    double outputGainDb = 0.0;    // on the machine's output
    bool outputGainAuto = false;  // the whole output (dry signal too) to a peak of -1 dBFS
    bool dry = false;             // mix the input, aligned with the output, at dryDb
    double dryDb = 0.0;
    SampleFormat outputFormat = SampleFormat::kFloat;

    // The signal path's options beyond the machine's parameters (0 is the
    // machine's own behaviour): detector 0 spectral, 1 periodicity; formants
    // 0 shift, 1 preserve. Set through the library's voice-options extension table.
    int32_t detector = 0;
    int32_t formants = 0;

    // The voice engine: 0 spectral (the machine's frames), 1 live (time-domain
    // voices at the stream's rate, through the library's live-voices table),
    // and the live engine's lowest input pitch in Hz (50..400).
    int32_t engine = 0;
    double lowestPitchHz = 80.0;
    bool lowestPitchGiven = false;

    // Panned voices (--pan): a stereo output with each voice at its pan, in
    // percent, -100 left .. +100 right; voices not given keep the plug-in's
    // defaults.
    bool panned = false;
    std::array<float, 16> panPercent{};  // the parser starts from the plug-in's defaults
    // What the machine hears of a stereo file: its first channel, or with
    // inputMix 1 (--input-mix sum) the mean of both.
    int32_t inputMix = 0;

    std::vector<ParameterEdit> edits;

    // A song: the voices played from a standard MIDI file as the plug-ins'
    // MIDI input plays them (--midi, --midi-channel 1..16, 0 omni), and
    // parameter edits at times (--at TIME NAME=VALUE, in stream order; TIME in
    // seconds, or BAR:BEAT counted from 1:1 at --tempo BPM in --beats-per-bar).
    std::string midiPath;
    int32_t midiChannel = 0;
    std::vector<TimedEdit> timedEdits;
    double tempoBpm = 120.0;
    int32_t beatsPerBar = 4;
};

// Parses the arguments after the program name. On a mistake `error` names it.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// The usage text of --help.
std::string UsageText();

}  // namespace zk::render
