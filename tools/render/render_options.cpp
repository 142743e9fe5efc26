/*
 * Turns the argument strings into one RenderOptions in a single pass from left to right. Plain
 * settings go straight into fields, while settings of the machine's parameters become
 * ParameterEdit entries whose order is kept, so a later one can win. The first mistake is stored
 * in `error` and ends the pass, and a handler checks its value before it adds an edit. Checks that
 * depend on several options, such as the file count, the times of --at and --pan against the
 * channel mode, wait until every argument has been read.
 */
#include "tools/render/render_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

#include "chain/pan_controls.h"
#include "harmony/note_names.h"
#include "tools/render/text_parsing.h"

namespace zk::render {
namespace {

// Detune bytes carry cents offset by this much: 64 is no detune.
constexpr int32_t kDetuneCentre = 64;
constexpr int32_t kNoteOffCode = kNoteOff;
// Inclusive upper limit of --rate, which is also printed in its error message.
constexpr int32_t kMaxSampleRate = 1000000;
// Levels beyond these are mistakes rather than settings.
constexpr double kMinLevelDb = -120.0;
// Level prints both limits cast to int, so a limit with a fraction would be shown cut off.
constexpr double kMaxLevelDb = 60.0;

// Good for one Run: edits, times and the first error pile up in the members and are not reset. The
// argument vector is held by reference and has to outlive the parser.
class Parser {
public:
    // Starting from the plug-in's pans lets --pan change one voice and leave the others alone. The
    // copy has no bounds check, so the default table must not hold more entries than panPercent.
    explicit Parser(const std::vector<std::string>& args) : args_(args) {
        std::copy(std::begin(kDefaultPanPercent), std::end(kDefaultPanPercent), options_.panPercent.begin());
    }

    // Reads the arguments, then settles what needs all of them. The result is returned even after
    // a mistake, so a caller has to look at `error` before using the other fields.
    RenderOptions Run() {
        std::vector<std::string> files;
        bool optionsEnded = false;
        // index_ is a member because TakeValue and TimedOption move it past the words they
        // consume. Testing the error here makes the message name the earliest mistake.
        for (index_ = 0; index_ < args_.size() && options_.error.empty(); ++index_) {
            const std::string& arg = args_[index_];
            // An empty argument or a lone "-" counts as a file name. After "--" everything does,
            // so a file whose name starts with a dash can still be given. A negative value such as
            // -6 does not arrive here, because its option has already consumed it.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                files.push_back(arg);
            } else if (arg == "--") {
                optionsEnded = true;
            } else {
                Option(arg);
            }
        }
        // Help and version skip the file checks, so "--help in.wav" is not a mistake. `help` and
        // `error` can both be set, as with "--help --bogus".
        if (!options_.error.empty() || options_.help || options_.version) return options_;
        if (files.size() == 2) {
            // Demo is the default and only a pair of files turns it off; with no files at all it
            // stays on.
            options_.demo = false;
            options_.inputPath = files[0];
            options_.outputPath = files[1];
            if (options_.outDirGiven) Fail("--out-dir is for the demo; with IN and OUT given, OUT names the output");
        } else if (!files.empty()) {
            Fail(files.size() == 1 ? "an input file '" + files[0] + "' but no output file: give IN.wav OUT.wav"
                                   : "too many files: give IN.wav OUT.wav (or none for the demo)");
        }
        // The times of --at, now that the tempo is known, in stream order.
        for (size_t e = 0; e < options_.timedEdits.size() && options_.error.empty(); ++e) {
            // Resolved only now because --tempo and --beats-per-bar may come after the --at that
            // needs them. times_[e] belongs to timedEdits[e] since TimedOption appends to both
            // together.
            Seconds(options_.timedEdits[e].edit.option, times_[e], options_.timedEdits[e].seconds);
        }
        // The sort must follow the loop above, as it moves the edits but not times_. It has to be
        // stable: with "--at 4 root=A --at 4 root=C" both edits fall at 4 seconds and root=C must
        // stay last to win.
        std::stable_sort(options_.timedEdits.begin(), options_.timedEdits.end(),
                         [](const TimedEdit& a, const TimedEdit& b) { return a.seconds < b.seconds; });
        // Tested after the pass so that --pan and --mono conflict in whichever order they are
        // given.
        if (options_.panned && options_.channels != ChannelMode::kByFile) {
            Fail("--pan writes a stereo output from the input's first channel or both: leave out --mono and --stereo");
        }
        return options_;
    }

private:
    // Keeps the first message, so a follow-up failure cannot hide the cause. It returns nothing,
    // which lets the void handlers report and leave with "return Fail(...)".
    void Fail(const std::string& message) {
        if (options_.error.empty()) options_.error = message;
    }

    // "--name=value" or "--name value".
    bool TakeValue(const std::string& name, const std::string& inlineValue, bool hasInline,
                   std::string& value) {
        // An empty inline value, as in "--midi=", counts as given here; it is left to the option's
        // handler to refuse it.
        if (hasInline) {
            value = inlineValue;
            return true;
        }
        if (index_ + 1 >= args_.size()) {
            Fail(name + " needs a value");
            return false;
        }
        // The next word is taken whatever it looks like, so "--output-gain -6" works and "--mode
        // --raw" makes "--raw" the mode. Moving index_ keeps Run from reading the value again as
        // an argument.
        value = args_[++index_];
        return true;
    }

    // Handles one argument that starts with a dash: first the flags without a value, then a check
    // that the name is known, and only then is a value taken and passed to the handler.
    void Option(const std::string& arg) {
        // Only the first equals sign separates, so "--velocity=2=96" gives the name "--velocity"
        // and the value "2=96". Arguments with a single dash are not split, which makes "-h=1" an
        // unknown option.
        const size_t equals = arg.find('=');
        const bool hasInline = equals != std::string::npos && arg.rfind("--", 0) == 0;
        const std::string name = hasInline ? arg.substr(0, equals) : arg;
        const std::string inlineValue = hasInline ? arg.substr(equals + 1) : std::string();

        // Options without a value.
        struct Flag { const char* name; bool RenderOptions::*field; };
        // Pointers to members let one loop set whichever field a row names, so another plain
        // on/off flag needs just a row.
        static const Flag kFlags[] = {
            {"--raw", &RenderOptions::raw}, {"--native-rate", &RenderOptions::nativeRate},
            {"--status", &RenderOptions::status},
            {"--trace", &RenderOptions::trace}, {"--help", &RenderOptions::help},
            {"-h", &RenderOptions::help}, {"--version", &RenderOptions::version},
        };
        for (const Flag& flag : kFlags) {
            if (name != flag.name) continue;
            if (hasInline) return Fail(name + " takes no value");
            options_.*flag.field = true;
            return;
        }
        // Both write the same field, so the later of the two wins.
        if (name == "--mono" || name == "--stereo") {
            if (hasInline) return Fail(name + " takes no value");
            options_.channels = name == "--mono" ? ChannelMode::kMono : ChannelMode::kStereo;
            return;
        }

        // Names that take a value have to be listed here as well as handled below. One that is
        // listed but not handled would run through to the end of the method and be stored as the
        // --out-dir folder.
        static const char* const kValued[] = {
            "--mode", "--scale", "--root", "--shift", "--detect", "--vonk", "--base-note",
            "--notes", "--velocity", "--detune", "--global", "--tracks", "--track", "--block",
            "--rate", "--machine", "--out-dir", "--input-gain", "--output-gain", "--dry", "--format",
            "--detector", "--formants", "--pan", "--input-mix", "--midi", "--midi-channel", "--at",
            "--tempo", "--beats-per-bar", "--engine", "--lowest-pitch",
        };
        bool known = false;
        for (const char* valued : kValued) known = known || name == valued;
        // Checked before a value is taken, so a mistyped option at the end of the line is called
        // unknown and not blamed for a missing value.
        if (!known) return Fail("unknown option '" + arg + "' (see --help)");

        std::string value;
        if (!TakeValue(name, inlineValue, hasInline, value)) return;
        // The text that messages start with; it has a space even where the user typed an equals
        // sign.
        const std::string given = name + " " + value;

        if (ParameterOption(name, given, value)) return;
        if (name == "--at") return TimedOption(given, value);
        if (name == "--midi") {
            if (value.empty()) return Fail("--midi needs a MIDI file");
            options_.midiPath = value;
            return;
        }
        if (name == "--midi-channel") return MidiChannel(given, value);
        if (name == "--tempo") return Tempo(given, value);
        if (name == "--beats-per-bar") return BeatsPerBar(given, value);
        if (name == "--block") return Block(given, value);
        if (name == "--rate") return Rate(given, value);
        if (name == "--input-gain") {
            // Set anew by each --input-gain, so a later "-6" cancels an earlier "auto" and the
            // other way round. --output-gain works the same way.
            options_.inputGainAuto = Lower(value) == "auto";
            if (options_.inputGainAuto) return;
            return Level(given, value, "auto", options_.inputGainDb);
        }
        if (name == "--output-gain") {
            options_.outputGainAuto = Lower(value) == "auto";
            if (options_.outputGainAuto) return;
            return Level(given, value, "auto", options_.outputGainDb);
        }
        if (name == "--dry") {
            // Any value but "off" turns the dry signal on, and Level then has to accept it as a
            // number. A later "off" undoes an earlier level.
            options_.dry = Lower(value) != "off";
            if (!options_.dry) return;
            return Level(given, value, "off", options_.dryDb);
        }
        if (name == "--format") return Format(given, value);
        if (name == "--detector") return Choice(given, value, "spectral", "periodicity", options_.detector);
        if (name == "--formants") return Choice(given, value, "shift", "preserve", options_.formants);
        if (name == "--pan") return Pan(given, value);
        if (name == "--engine") return Choice(given, value, "spectral", "live", options_.engine);
        if (name == "--lowest-pitch") return LowestPitch(given, value);
        if (name == "--input-mix") return Choice(given, value, "left", "sum", options_.inputMix);
        if (name == "--machine") {
            if (value.empty()) return Fail("--machine needs a path");
            options_.machinePath = value;
            return;
        }
        // --out-dir is the one listed name that has not returned by now. outDirGiven records that
        // it was typed, which Run needs to refuse it beside IN and OUT.
        if (value.empty()) return Fail("--out-dir needs a folder");
        options_.outDir = value;
        options_.outDirGiven = true;
    }

    // The options that edit the machine's parameters; false for any other.
    bool ParameterOption(const std::string& name, const std::string& given, const std::string& value) {
        // The handlers return void, so the comma runs the handler and then yields true. True means
        // the name was recognised, not that the value was good; a bad value shows up only in
        // options_.error.
        if (name == "--mode") return GlobalText(given, kModeParam, value), true;
        if (name == "--scale") return GlobalText(given, kScaleParam, value), true;
        if (name == "--root") return Root(given, value), true;
        if (name == "--shift") return GlobalNumber(given, kScaleShiftParam, value), true;
        if (name == "--detect") return Switch(given, kPitchDtctParam, value), true;
        if (name == "--vonk") return Switch(given, kVonkHackParam, value), true;
        if (name == "--base-note") return BaseNote(given, value), true;
        if (name == "--notes") return Notes(given, value), true;
        // The 1 and 2 are the track parameter numbers of ParameterEdit: velocity and detune.
        if (name == "--velocity") return TrackValue(given, 1, value), true;
        if (name == "--detune") return TrackValue(given, 2, value), true;
        if (name == "--global") return GlobalBytes(given, value), true;
        if (name == "--tracks") return TrackCount(given, value), true;
        if (name == "--track") return TrackBytes(given, value), true;
        return false;
    }

    // --at TIME NAME=VALUE: the parameter option --NAME VALUE from TIME on.
    void TimedOption(const std::string& given, const std::string& time) {
        // --at consumes two words: Option has already taken the time and this takes the
        // assignment. "--at=4 root=A" therefore works as well as "--at 4 root=A".
        if (index_ + 1 >= args_.size()) return Fail(given + " needs NAME=VALUE after the time, e.g. scale=Harm.Minor");
        const std::string assignment = args_[++index_];
        const std::string at = given + " " + assignment;
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos || equals == 0) {
            return Fail(at + ": expected NAME=VALUE, e.g. root=A or notes=C5,E5");
        }
        const std::string name = "--" + assignment.substr(0, equals);
        // ParameterOption can only append to options_.edits. Remembering the size marks where the
        // new edits begin, so they can be moved to the timed list and cut off again; otherwise
        // they would also apply from the start.
        const size_t before = options_.edits.size();
        // Split at the first equals sign, so "velocity=2=96" reaches the handler as "2=96".
        if (!ParameterOption(name, at, assignment.substr(equals + 1))) {
            return Fail(at + ": " + assignment.substr(0, equals) +
                        " is not a parameter (mode, scale, root, shift, detect, vonk, base-note, notes, velocity, "
                        "detune, global, tracks, track)");
        }
        for (size_t e = before; e < options_.edits.size(); ++e) {
            TimedEdit timed;
            timed.edit = options_.edits[e];
            // The time stays text until Run calls Seconds, since the tempo may not have been read
            // yet. If the value was refused there are no new edits and the loop does nothing.
            times_.push_back(time);
            options_.timedEdits.push_back(timed);
        }
        options_.edits.resize(before);
    }

    // Seconds, or BAR:BEAT from 1:1 at the tempo (known once every option is read).
    bool Seconds(const std::string& given, const std::string& text, double& seconds) {
        const size_t colon = text.find(':');
        double beats = 0.0;
        if (colon == std::string::npos) {
            // A plain number of seconds is independent of tempo and bar length.
            if (!ParseNumber(text, seconds) || seconds < 0.0) {
                Fail(given + ": the time must be seconds (e.g. 12.5) or BAR:BEAT (e.g. 5:1)");
                return false;
            }
            return true;
        }
        int32_t bar = 0;
        // The bar is a whole number while the beat may have a fraction. A beat past the end of the
        // bar is accepted and counts on: in bars of four, 1:6 is the same time as 2:2.
        if (!ParseInt32(text.substr(0, colon), bar) || bar < 1 || !ParseNumber(text.substr(colon + 1), beats) ||
            beats < 1.0) {
            Fail(given + ": BAR:BEAT counts from 1:1, e.g. 5:1 or 2:3.5");
            return false;
        }
        // Bars and beats count from 1, so one is taken off each. With 4 beats per bar at 120 BPM,
        // 2:3.5 is (1 * 4 + 2.5) * 60 / 120 = 3.25 seconds.
        seconds = ((bar - 1) * options_.beatsPerBar + (beats - 1.0)) * 60.0 / options_.tempoBpm;
        return true;
    }

    // 0 is the stored form of omni, so a typed 0 is refused and the word has to be used.
    void MidiChannel(const std::string& given, const std::string& value) {
        if (Lower(value) == "omni") {
            options_.midiChannel = 0;
            return;
        }
        if (!ParseInt32(value, options_.midiChannel) || options_.midiChannel < 1 || options_.midiChannel > 16) {
            Fail(given + ": the channel is 1 to 16, or omni");
        }
    }

    // The lower limit also keeps zero out of the division in Seconds.
    void Tempo(const std::string& given, const std::string& value) {
        if (!ParseNumber(value, options_.tempoBpm) || options_.tempoBpm < 1.0 || options_.tempoBpm > 1000.0) {
            Fail(given + ": the tempo is 1 to 1000 beats per minute");
        }
    }

    void BeatsPerBar(const std::string& given, const std::string& value) {
        if (!ParseInt32(value, options_.beatsPerBar) || options_.beatsPerBar < 1 || options_.beatsPerBar > 64) {
            Fail(given + ": 1 to 64 beats per bar");
        }
    }

    // The reference points into options_.edits and is good only until the next Add, which may move
    // the vector's storage. Callers fill the edit at once, and call this only when the value has
    // passed their checks, so a refused option leaves no half-filled edit.
    ParameterEdit& Add(ParameterEdit::Kind kind, const std::string& given) {
        options_.edits.emplace_back();
        options_.edits.back().kind = kind;
        options_.edits.back().option = given;
        return options_.edits.back();
    }

    // Only emptiness is checked. The text is kept as typed, so a misspelt mode or scale name gets
    // through this parser.
    void GlobalText(const std::string& given, int32_t parameter, const std::string& value) {
        if (value.empty()) return Fail(given + ": empty value");
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalText, given);
        edit.parameter = parameter;
        edit.text = value;
    }

    // Checks that the value is a number but not its range; the number enters the edit as typed.
    void GlobalNumber(const std::string& given, int32_t parameter, const std::string& value) {
        int32_t number = 0;
        if (!ParseInt32(value, number)) return Fail(given + ": expected a number");
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalValue, given);
        edit.parameter = parameter;
        edit.value = number;
    }

    // Tries a number first and a note name second. ParsePitchClass has to consume the whole text,
    // so a name with anything left over is refused.
    void Root(const std::string& given, const std::string& value) {
        int32_t number = 0;
        if (ParseInt32(value, number)) return GlobalNumber(given, kRootParam, value);
        if (value.empty() || ParsePitchClass(value.data(), value.size(), number) != value.size()) {
            return Fail(given + ": expected a note name C..B (with # or b) or a number 0-11");
        }
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalValue, given);
        edit.parameter = kRootParam;
        // Wraps a pitch class that an accidental pushed out of the octave: -1 becomes 11 and 12
        // becomes 0.
        edit.value = (number + 12) % 12;
    }

    // One of two names: 0 for the first, 1 for the second.
    void Choice(const std::string& given, const std::string& value, const char* first,
                const char* second, int32_t& choice) {
        // The value is lowered before comparing, so capitals are accepted from the user but both
        // names passed in must be lower case.
        const std::string name = Lower(value);
        if (name == first || name == second) {
            choice = name == second ? 1 : 0;
            return;
        }
        Fail(given + ": expected " + first + " or " + second);
    }

    void Switch(const std::string& given, int32_t parameter, const std::string& value) {
        int32_t number = 0;
        // A word that ParseOnOff does not accept is not refused here but passed on as text, like a
        // mode or scale name.
        if (!ParseOnOff(value, number)) return GlobalText(given, parameter, value);
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalValue, given);
        edit.parameter = parameter;
        edit.value = number;
    }

    // A note name, or "off" (the note-off code).
    bool NoteOrOff(const std::string& given, const std::string& text, int32_t& code) {
        if (Lower(text) == "off") {
            code = kNoteOffCode;
            return true;
        }
        if (ParseNoteName(text.data(), text.size(), code)) return true;
        Fail(given + ": '" + text + "' is not a note from C0 to B9 (e.g. A4, C#5, Bb3) or off");
        return false;
    }

    void BaseNote(const std::string& given, const std::string& value) {
        int32_t code = 0;
        if (!NoteOrOff(given, value, code)) return;
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalValue, given);
        edit.parameter = kBaseNoteParam;
        edit.value = code;
    }

    // The position in the list is the track, so "C5,off,G5" gives three codes with note-off on the
    // second. One bad name drops the whole list, because the edit is added only at the end.
    void Notes(const std::string& given, const std::string& value) {
        std::vector<int32_t> codes;
        for (const std::string& name : SplitList(value, ',')) {
            int32_t code = 0;
            if (!NoteOrOff(given, name, code)) return;
            codes.push_back(code);
        }
        if (codes.empty()) return Fail(given + ": expected a list of notes such as C5,E5,G5");
        if (codes.size() > static_cast<size_t>(kMaxTracks)) {
            return Fail(given + ": at most " + std::to_string(kMaxTracks) + " notes");
        }
        Add(ParameterEdit::Kind::kNotes, given).bytes = codes;
    }

    // "T" of "T=..." and "T:...": a track counted from 1.
    bool Track(const std::string& given, const std::string& text, int32_t& track) {
        if (ParseInt32(text, track) && track >= 1 && track <= kMaxTracks) return true;
        Fail(given + ": '" + text + "' is not a track number 1-" + std::to_string(kMaxTracks));
        return false;
    }

    // Shared by --velocity and --detune. "2=96" with parameter 1 stores 96 for track 2; "1=+10"
    // with parameter 2 stores 10 + 64 = 74 for track 1. The result is not checked against the
    // range of a byte here.
    void TrackValue(const std::string& given, int32_t parameter, const std::string& value) {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) {
            return Fail(given + ": expected TRACK=VALUE, e.g. " +
                        (parameter == 1 ? std::string("2=96") : std::string("1=+10")));
        }
        int32_t track = 0;
        if (!Track(given, value.substr(0, equals), track)) return;
        int32_t number = 0;
        if (!ParseInt32(value.substr(equals + 1), number)) {
            return Fail(given + ": '" + value.substr(equals + 1) + "' is not a number");
        }
        ParameterEdit& edit = Add(ParameterEdit::Kind::kTrackValue, given);
        edit.track = track;
        edit.parameter = parameter;
        // Detune is given in cents; its byte is cents + 64.
        edit.value = parameter == 2 ? number + kDetuneCentre : number;
    }

    // --pan VOICE=PERCENT.
    void Pan(const std::string& given, const std::string& value) {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) return Fail(given + ": expected VOICE=PERCENT, e.g. 2=-50");
        int32_t voice = 0;
        if (!Track(given, value.substr(0, equals), voice)) return;
        int32_t percent = 0;
        if (!ParseInt32(value.substr(equals + 1), percent) || percent < -100 || percent > 100) {
            return Fail(given + ": the pan must be a number -100 (left) to 100 (right)");
        }
        options_.panned = true;
        // Voices count from 1 and the array from 0, so "2=-50" sets element 1. Track admits voices
        // up to kMaxTracks, which therefore must not exceed the array's 16 elements.
        options_.panPercent[static_cast<size_t>(voice - 1)] = static_cast<float>(percent);
    }

    // Demands exactly `count` items. They are appended, so the caller passes an empty vector, and
    // after a failure it may be partly filled and has to be dropped.
    bool ByteList(const std::string& given, const std::string& text, size_t count,
                  std::vector<int32_t>& bytes) {
        const std::vector<std::string> items = SplitList(text, ',');
        if (items.size() != count) {
            Fail(given + ": expected " + std::to_string(count) + " comma-separated bytes, got " +
                 std::to_string(items.size()));
            return false;
        }
        for (const std::string& item : items) {
            int32_t byte = 0;
            if (!ParseInt32(item, byte) || byte < 0 || byte > 255) {
                Fail(given + ": '" + item + "' is not a byte 0-255 (decimal or 0x hex)");
                return false;
            }
            bytes.push_back(byte);
        }
        return true;
    }

    void GlobalBytes(const std::string& given, const std::string& value) {
        std::vector<int32_t> bytes;
        if (!ByteList(given, value, kGlobalParamCount, bytes)) return;
        Add(ParameterEdit::Kind::kGlobalBytes, given).bytes = bytes;
    }

    void TrackCount(const std::string& given, const std::string& value) {
        int32_t count = 0;
        if (!ParseInt32(value, count)) return Fail(given + ": expected a number of tracks");
        Add(ParameterEdit::Kind::kTrackCount, given).value = count;
    }

    // The colon sets the track apart from the comma-separated bytes. Unlike --detune, the last one
    // is the raw byte, so 74 here means the same as 10 cents there.
    void TrackBytes(const std::string& given, const std::string& value) {
        const size_t colon = value.find(':');
        if (colon == std::string::npos) return Fail(given + ": expected TRACK:NOTE,VELOCITY,DETUNE");
        int32_t track = 0;
        if (!Track(given, value.substr(0, colon), track)) return;
        std::vector<int32_t> bytes;
        if (!ByteList(given, value.substr(colon + 1), kTrackParamCount, bytes)) return;
        ParameterEdit& edit = Add(ParameterEdit::Kind::kTrackBytes, given);
        edit.track = track;
        edit.bytes = bytes;
    }

    void Block(const std::string& given, const std::string& value) {
        int32_t size = 0;
        if (!ParseInt32(value, size) || size < 1) return Fail(given + ": the block size must be a number >= 1");
        options_.blockSize = size;
    }

    void Rate(const std::string& given, const std::string& value) {
        int32_t rate = 0;
        // 0 is refused because in sampleRate it stands for the file's own rate.
        if (!ParseInt32(value, rate) || rate < 1 || rate > kMaxSampleRate) {
            return Fail(given + ": the sample rate must be 1-" + std::to_string(kMaxSampleRate) + " Hz");
        }
        options_.sampleRate = rate;
    }

    void LowestPitch(const std::string& given, const std::string& value) {
        char* end = nullptr;
        const double hz = std::strtod(value.c_str(), &end);
        // strtod skips leading spaces and stops quietly at the first character it cannot use, so
        // both ends are checked. The cast matters because isspace is undefined for negative char
        // values.
        const bool number = !value.empty() && std::isspace(static_cast<unsigned char>(value[0])) == 0 &&
                            end == value.c_str() + value.size();
        // Written as a negated range so that "nan", which strtod accepts, is refused too; NaN
        // fails every comparison.
        if (!number || !(hz >= 50.0 && hz <= 400.0)) return Fail(given + ": the lowest pitch must be 50-400 Hz");
        options_.lowestPitchHz = hz;
        // Lets a typed 80 be told apart from the default of 80.
        options_.lowestPitchGiven = true;
    }

    // A level in dB; `word` is the other value the option takes, for the message.
    void Level(const std::string& given, const std::string& value, const char* word, double& level) {
        double db = 0.0;
        if (!ParseDecibels(value, db)) {
            return Fail(given + ": expected a level in dB (e.g. -6 or +12.5)" +
                        (word != nullptr ? std::string(" or ") + word : std::string()));
        }
        if (db < kMinLevelDb || db > kMaxLevelDb) {
            return Fail(given + ": the level must be " + std::to_string(static_cast<int>(kMinLevelDb)) +
                        " to +" + std::to_string(static_cast<int>(kMaxLevelDb)) + " dB");
        }
        // Written only after both checks, so a refused value leaves the earlier level in place.
        level = db;
    }

    void Format(const std::string& given, const std::string& value) {
        struct Name { const char* name; SampleFormat format; };
        static const Name kFormats[] = {
            {"float", SampleFormat::kFloat}, {"int16", SampleFormat::kInt16},
            {"int24", SampleFormat::kInt24}, {"int32", SampleFormat::kInt32},
        };
        for (const Name& format : kFormats) {
            if (Lower(value) != format.name) continue;
            options_.outputFormat = format.format;
            return;
        }
        Fail(given + ": expected float, int16, int24 or int32");
    }

    const std::vector<std::string>& args_;
    // The argument being read; it rests on the last word consumed, and the loop in Run steps past
    // it.
    size_t index_ = 0;
    std::vector<std::string> times_;  // the TIME of each --at edit, as given
    RenderOptions options_;
};

}  // namespace

RenderOptions ParseRenderOptions(const std::vector<std::string>& args) { return Parser(args).Run(); }

}  // namespace zk::render
