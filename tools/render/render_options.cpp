#include "tools/render/render_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace zk::render {

const std::vector<int32_t> kDefaultChord = {0x51, 0x55, 0x58};

namespace {

// Detune bytes carry cents offset by this much: 64 is no detune.
constexpr int32_t kDetuneCentre = 64;
constexpr int32_t kNoteOffCode = kNoteOff;
constexpr int32_t kMaxSampleRate = 1000000;
// Levels beyond these are mistakes rather than settings.
constexpr double kMinLevelDb = -120.0;
constexpr double kMaxLevelDb = 60.0;

// Semitone of each letter A..G above C.
constexpr int32_t kLetterSemitones[7] = {9, 11, 0, 2, 4, 5, 7};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A whole-string integer: optional sign, decimal digits or 0x hex digits.
bool ParseInteger(const std::string& text, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        result = result * base + digit;
        if (result > (int64_t{1} << 40)) return false;  // far beyond any value the tool takes
    }
    value = negative ? -result : result;
    return true;
}

bool ParseInt32(const std::string& text, int32_t& value) {
    int64_t wide = 0;
    if (!ParseInteger(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream stream(text);
    while (std::getline(stream, item, separator)) items.push_back(item);
    if (!text.empty() && text.back() == separator) items.emplace_back();
    return items;
}

// A letter with an optional accidental; the semitone may leave 0..11 (Cb, B#).
bool ParsePitchClass(const std::string& text, size_t& used, int32_t& semitone) {
    if (text.empty()) return false;
    const int letter = std::toupper(static_cast<unsigned char>(text[0]));
    if (letter < 'A' || letter > 'G') return false;
    semitone = kLetterSemitones[letter - 'A'];
    used = 1;
    if (text.size() > 1 && text[1] == '#') {
        ++semitone;
        ++used;
    } else if (text.size() > 1 && text[1] == 'b') {
        --semitone;
        ++used;
    }
    return true;
}

// A level in dB: a decimal number with an optional "dB" after it.
bool ParseDecibels(std::string text, double& value) {
    if (text.size() > 2 && Lower(text.substr(text.size() - 2)) == "db") text.resize(text.size() - 2);
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

bool ParseOnOff(const std::string& text, int32_t& value) {
    const std::string lower = Lower(text);
    if (lower == "on") {
        value = 1;
    } else if (lower == "off") {
        value = 0;
    } else {
        return false;
    }
    return true;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    RenderOptions Run() {
        std::vector<std::string> files;
        bool optionsEnded = false;
        for (index_ = 0; index_ < args_.size() && options_.error.empty(); ++index_) {
            const std::string& arg = args_[index_];
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                files.push_back(arg);
            } else if (arg == "--") {
                optionsEnded = true;
            } else {
                Option(arg);
            }
        }
        if (!options_.error.empty() || options_.help) return options_;
        if (files.size() == 2) {
            options_.demo = false;
            options_.inputPath = files[0];
            options_.outputPath = files[1];
            if (options_.outDirGiven) Fail("--out-dir is for the demo; with IN and OUT given, OUT names the output");
        } else if (!files.empty()) {
            Fail(files.size() == 1 ? "an input file '" + files[0] + "' but no output file: give IN.wav OUT.wav"
                                   : "too many files: give IN.wav OUT.wav (or none for the demo)");
        }
        return options_;
    }

private:
    void Fail(const std::string& message) {
        if (options_.error.empty()) options_.error = message;
    }

    // "--name=value" or "--name value".
    bool TakeValue(const std::string& name, const std::string& inlineValue, bool hasInline,
                   std::string& value) {
        if (hasInline) {
            value = inlineValue;
            return true;
        }
        if (index_ + 1 >= args_.size()) {
            Fail(name + " needs a value");
            return false;
        }
        value = args_[++index_];
        return true;
    }

    void Option(const std::string& arg) {
        const size_t equals = arg.find('=');
        const bool hasInline = equals != std::string::npos && arg.rfind("--", 0) == 0;
        const std::string name = hasInline ? arg.substr(0, equals) : arg;
        const std::string inlineValue = hasInline ? arg.substr(equals + 1) : std::string();

        // Options without a value.
        struct Flag { const char* name; bool RenderOptions::*field; };
        static const Flag kFlags[] = {
            {"--raw", &RenderOptions::raw}, {"--status", &RenderOptions::status},
            {"--trace", &RenderOptions::trace}, {"--help", &RenderOptions::help},
            {"-h", &RenderOptions::help},
        };
        for (const Flag& flag : kFlags) {
            if (name != flag.name) continue;
            if (hasInline) return Fail(name + " takes no value");
            options_.*flag.field = true;
            return;
        }
        if (name == "--mono" || name == "--stereo") {
            if (hasInline) return Fail(name + " takes no value");
            options_.channels = name == "--mono" ? ChannelMode::kMono : ChannelMode::kStereo;
            return;
        }

        static const char* const kValued[] = {
            "--mode", "--scale", "--root", "--shift", "--detect", "--vonk", "--base-note",
            "--notes", "--velocity", "--detune", "--global", "--tracks", "--track", "--block",
            "--rate", "--machine", "--out-dir", "--input-gain", "--output-gain", "--dry", "--format",
        };
        bool known = false;
        for (const char* valued : kValued) known = known || name == valued;
        if (!known) return Fail("unknown option '" + arg + "' (see --help)");

        std::string value;
        if (!TakeValue(name, inlineValue, hasInline, value)) return;
        const std::string given = name + " " + value;

        if (name == "--mode") return GlobalText(given, kModeParam, value);
        if (name == "--scale") return GlobalText(given, kScaleParam, value);
        if (name == "--root") return Root(given, value);
        if (name == "--shift") return GlobalNumber(given, kScaleShiftParam, value);
        if (name == "--detect") return Switch(given, kPitchDtctParam, value);
        if (name == "--vonk") return Switch(given, kVonkHackParam, value);
        if (name == "--base-note") return BaseNote(given, value);
        if (name == "--notes") return Notes(given, value);
        if (name == "--velocity") return TrackValue(given, 1, value);
        if (name == "--detune") return TrackValue(given, 2, value);
        if (name == "--global") return GlobalBytes(given, value);
        if (name == "--tracks") return TrackCount(given, value);
        if (name == "--track") return TrackBytes(given, value);
        if (name == "--block") return Block(given, value);
        if (name == "--rate") return Rate(given, value);
        if (name == "--input-gain") {
            options_.inputGainAuto = Lower(value) == "auto";
            if (options_.inputGainAuto) return;
            return Level(given, value, "auto", options_.inputGainDb);
        }
        if (name == "--output-gain") return Level(given, value, nullptr, options_.outputGainDb);
        if (name == "--dry") {
            options_.dry = Lower(value) != "off";
            if (!options_.dry) return;
            return Level(given, value, "off", options_.dryDb);
        }
        if (name == "--format") return Format(given, value);
        if (name == "--machine") {
            if (value.empty()) return Fail("--machine needs a path");
            options_.machinePath = value;
            return;
        }
        if (value.empty()) return Fail("--out-dir needs a folder");
        options_.outDir = value;
        options_.outDirGiven = true;
    }

    ParameterEdit& Add(ParameterEdit::Kind kind, const std::string& given) {
        options_.edits.emplace_back();
        options_.edits.back().kind = kind;
        options_.edits.back().option = given;
        return options_.edits.back();
    }

    void GlobalText(const std::string& given, int32_t parameter, const std::string& value) {
        if (value.empty()) return Fail(given + ": empty value");
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalText, given);
        edit.parameter = parameter;
        edit.text = value;
    }

    void GlobalNumber(const std::string& given, int32_t parameter, const std::string& value) {
        int32_t number = 0;
        if (!ParseInt32(value, number)) return Fail(given + ": expected a number");
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalValue, given);
        edit.parameter = parameter;
        edit.value = number;
    }

    void Root(const std::string& given, const std::string& value) {
        int32_t number = 0;
        size_t used = 0;
        if (ParseInt32(value, number)) return GlobalNumber(given, kRootParam, value);
        if (!ParsePitchClass(value, used, number) || used != value.size()) {
            return Fail(given + ": expected a note name C..B (with # or b) or a number 0-11");
        }
        ParameterEdit& edit = Add(ParameterEdit::Kind::kGlobalValue, given);
        edit.parameter = kRootParam;
        edit.value = (number + 12) % 12;
    }

    void Switch(const std::string& given, int32_t parameter, const std::string& value) {
        int32_t number = 0;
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
        if (ParseNoteName(text, code)) return true;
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
        if (!ParseInt32(value, rate) || rate < 1 || rate > kMaxSampleRate) {
            return Fail(given + ": the sample rate must be 1-" + std::to_string(kMaxSampleRate) + " Hz");
        }
        options_.sampleRate = rate;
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
    size_t index_ = 0;
    RenderOptions options_;
};

// ---- Resolution against the machine's parameter table ----

std::string RangeText(const ParameterInfo& info) {
    return std::to_string(info.minValue) + ".." + std::to_string(info.maxValue);
}

// A value the host may write for a parameter, other than its no-value.
bool ValueFits(const ParameterInfo& info, int32_t value) {
    if (info.type == 0) {
        return value == kNoteOffCode ||
               (value >= info.minValue && value <= info.maxValue && IsNoteCode(value));
    }
    return value >= info.minValue && value <= info.maxValue;
}

std::string ValueError(const ParameterEdit& edit, const ParameterInfo& info, int32_t value) {
    std::string message = edit.option + ": ";
    if (info.type == 0) {
        return message + "byte " + std::to_string(value) + " is not a note code for " + info.name +
               " (octave << 4 | semitone 1..12, within " + RangeText(info) + ", or 255 for off)";
    }
    if (edit.kind == ParameterEdit::Kind::kTrackValue && edit.parameter == 2) {
        return message + info.name + " takes " + std::to_string(info.minValue - kDetuneCentre) +
               ".." + std::to_string(info.maxValue - kDetuneCentre) + " cents";
    }
    return message + info.name + " takes " + RangeText(info) + ", not " + std::to_string(value);
}

class Resolver {
public:
    Resolver(const ParameterCatalog& catalog, ParameterPlan& plan, std::string& error)
        : catalog_(catalog), plan_(plan), error_(error) {}

    bool Run(const std::vector<ParameterEdit>& edits) {
        for (int i = 0; i < kGlobalParamCount; ++i) {
            plan_.global[i] = static_cast<uint8_t>(catalog_.global[i].defaultValue);
        }
        for (auto& track : plan_.tracks) {
            for (int p = 0; p < kTrackParamCount; ++p) {
                track[p] = static_cast<uint8_t>(catalog_.track[p].defaultValue);
            }
        }
        ParameterEdit chord;
        chord.kind = ParameterEdit::Kind::kNotes;
        chord.option = "the default chord";
        chord.bytes = kDefaultChord;
        if (!Apply(chord)) return false;
        for (const ParameterEdit& edit : edits) {
            if (!Apply(edit)) return false;
        }
        return true;
    }

private:
    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }

    bool SetGlobal(const ParameterEdit& edit, int32_t parameter, int32_t value) {
        const ParameterInfo& info = catalog_.global[parameter];
        if (!ValueFits(info, value)) return Fail(ValueError(edit, info, value));
        plan_.global[parameter] = static_cast<uint8_t>(value);
        return true;
    }

    bool SetTrack(const ParameterEdit& edit, int32_t track, int32_t parameter, int32_t value) {
        const ParameterInfo& info = catalog_.track[parameter];
        if (!ValueFits(info, value)) return Fail(ValueError(edit, info, value));
        plan_.tracks[track - 1][parameter] = static_cast<uint8_t>(value);
        return true;
    }

    bool CheckTrack(const ParameterEdit& edit) {
        if (edit.track >= 1 && edit.track <= catalog_.maxTracks) return true;
        return Fail(edit.option + ": the machine has tracks 1-" + std::to_string(catalog_.maxTracks));
    }

    bool GlobalText(const ParameterEdit& edit) {
        const ParameterInfo& info = catalog_.global[edit.parameter];
        int32_t number = 0;
        if (ParseInt32(edit.text, number)) return SetGlobal(edit, edit.parameter, number);
        const std::string wanted = Lower(edit.text);
        std::string names;
        for (size_t i = 0; i < info.valueTexts.size(); ++i) {
            if (Lower(info.valueTexts[i]) == wanted) {
                return SetGlobal(edit, edit.parameter, info.minValue + static_cast<int32_t>(i));
            }
            names += (i == 0 ? "" : ", ") + info.valueTexts[i];
        }
        return Fail(edit.option + ": " + info.name + " has no value '" + edit.text + "'" +
                    (names.empty() ? std::string() : " (one of " + names + ", or " + RangeText(info) + ")"));
    }

    bool Apply(const ParameterEdit& edit) {
        using Kind = ParameterEdit::Kind;
        switch (edit.kind) {
            case Kind::kGlobalValue:
                return SetGlobal(edit, edit.parameter, edit.value);
            case Kind::kGlobalText:
                return GlobalText(edit);
            case Kind::kGlobalBytes:
                for (int i = 0; i < kGlobalParamCount; ++i) {
                    // The no-value leaves the parameter as the earlier options set it.
                    if (edit.bytes[i] == catalog_.global[i].noValue) continue;
                    if (!SetGlobal(edit, i, edit.bytes[i])) return false;
                }
                return true;
            case Kind::kTrackCount:
                if (edit.value < catalog_.minTracks || edit.value > catalog_.maxTracks) {
                    return Fail(edit.option + ": the track count must be " +
                                std::to_string(catalog_.minTracks) + "-" + std::to_string(catalog_.maxTracks));
                }
                plan_.trackCount = edit.value;
                return true;
            case Kind::kNotes: {
                const auto count = static_cast<int32_t>(edit.bytes.size());
                if (count < catalog_.minTracks || count > catalog_.maxTracks) {
                    return Fail(edit.option + ": the machine takes " + std::to_string(catalog_.minTracks) +
                                "-" + std::to_string(catalog_.maxTracks) + " notes");
                }
                for (int32_t t = 1; t <= kMaxTracks; ++t) {
                    if (t <= count) {
                        if (!SetTrack(edit, t, 0, edit.bytes[t - 1])) return false;
                    } else {
                        // Tracks beyond the list get no note of their own.
                        plan_.tracks[t - 1][0] = static_cast<uint8_t>(catalog_.track[0].noValue);
                    }
                }
                plan_.trackCount = count;
                return true;
            }
            case Kind::kTrackValue:
                return CheckTrack(edit) && SetTrack(edit, edit.track, edit.parameter, edit.value);
            case Kind::kTrackBytes:
                if (!CheckTrack(edit)) return false;
                for (int p = 0; p < kTrackParamCount; ++p) {
                    if (edit.bytes[p] == catalog_.track[p].noValue) continue;
                    if (!SetTrack(edit, edit.track, p, edit.bytes[p])) return false;
                }
                return true;
        }
        return Fail(edit.option + ": unknown setting");
    }

    const ParameterCatalog& catalog_;
    ParameterPlan& plan_;
    std::string& error_;
};

}  // namespace

bool IsNoteCode(int32_t code) {
    const int32_t octave = code >> 4;
    const int32_t semitone = code & 15;
    return code >= 1 && code <= 255 && octave <= 9 && semitone >= 1 && semitone <= 12;
}

bool ParseNoteName(const std::string& text, int32_t& code) {
    size_t used = 0;
    int32_t semitone = 0;
    if (!ParsePitchClass(text, used, semitone)) return false;
    if (used + 1 != text.size() || !std::isdigit(static_cast<unsigned char>(text[used]))) return false;
    int32_t octave = text[used] - '0';
    // Cb and B# cross into the neighbouring octave.
    if (semitone < 0) {
        semitone += 12;
        --octave;
    } else if (semitone > 11) {
        semitone -= 12;
        ++octave;
    }
    if (octave < 0 || octave > 9) return false;
    code = (octave << 4) | (semitone + 1);
    return true;
}

RenderOptions ParseRenderOptions(const std::vector<std::string>& args) { return Parser(args).Run(); }

bool ResolveParameters(const std::vector<ParameterEdit>& edits, const ParameterCatalog& catalog,
                       ParameterPlan& plan, std::string& error) {
    plan = ParameterPlan{};
    error.clear();
    return Resolver(catalog, plan, error).Run(edits);
}

std::string UsageText() {
    return R"(Usage: zkchord-render [options] IN.wav OUT.wav
       zkchord-render [options]            (renders the built-in demo)

Runs the zk chord machine over a sound file as a host does and writes the
result as a WAV with the input's channel count (32-bit float unless --format
says otherwise). Output is compensated for the machine's delay unless --raw
is given.

Settings (a later option wins; tracks are counted from 1):
  --mode harmonizer|pitchshift   operating mode
  --scale NAME|0-7               Diatonic, Harm.Minor, Harm.Major, Mel.Minor,
                                 Mel.Major, Dbl.Harm.Major, Dbl.Harm.Minor, Blues
  --root C..B|0-11               root of the scale (C#, Db, ... accepted)
  --shift 0-7                    scale shift in steps
  --detect on|off                pitch detector
  --vonk on|off                  Vonk's hack
  --base-note NOTE|off           set the input pitch directly (e.g. A4)
  --notes N1,N2,...              track count and each track's note (e.g. C5,E5,G5;
                                 'off' switches a track's voice off)
  --velocity T=0..128            track T's level in 128ths
  --detune T=-64..64             track T's detune in cents
Raw bytes, exactly as a host writes them (decimal or 0x hex; a parameter's
no-value byte leaves it as earlier options set it):
  --global B0,B1,B2,B3,B4,B5,B6  PitchDtct, Mode, Root, Scale, ScaleShift,
                                 VonkHack, BaseNote
  --tracks N                     track count (1-16)
  --track T:NOTE,VELOCITY,DETUNE one track's bytes
Default: the machine's defaults (Harmonizer, Diatonic, C, detector on, Vonk's
hack on) with three tracks C5, E5, G5.

Streaming:
  --block N        host block size in samples or pairs (default 256)
  --mono|--stereo  force the mono or stereo operation (default: by the file;
                   files with more than two channels are refused)
  --rate HZ        sample rate told to the machine (default: the file's)
  --machine PATH   plug-in library to load (default: the one beside this tool)
  --raw            no delay compensation: output starts with the machine's delay

Levels (in dB; default 0, no dry signal):
  --input-gain DB|auto   gain on the input before the machine; auto brings
                         the input's peak to -1 dBFS
  --output-gain DB       gain on the machine's output
  --dry DB|off           the input, aligned with the output, mixed in at DB
                         (taken before --input-gain, added after --output-gain)
  --format F             output samples: float (default; keeps values beyond
                         full scale), int16, int24, int32 (clip them)

Reports:
  --status         print the status window's five lines after the input
  --trace          print the detected note and frequency after every frame

Demo (no IN and OUT):
  --out-dir DIR    where demo-input.wav and demo-output.wav go (default out/demo)

  --help           this text
)";
}

}  // namespace zk::render

namespace zk::render {
namespace {

std::string NoteCodeName(int32_t code) {
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F",
                                           "F#", "G", "G#", "A", "A#", "B"};
    if (code == kNoteOff) return "off";
    if (!IsNoteCode(code)) return "none";
    return kNames[(code & 15) - 1] + std::to_string(code >> 4);
}

// A byte as its value text where the machine has one, else as a number.
std::string ValueName(const ParameterInfo& info, int32_t value) {
    if (info.type == 0) return NoteCodeName(value);
    const int32_t index = value - info.minValue;
    if (index >= 0 && index < static_cast<int32_t>(info.valueTexts.size())) {
        return info.valueTexts[static_cast<size_t>(index)];
    }
    return std::to_string(value);
}

}  // namespace

std::string DescribePlan(const ParameterPlan& plan, const ParameterCatalog& catalog) {
    std::string text = "Parameters:";
    for (int i = 0; i < kGlobalParamCount; ++i) {
        text += ' ' + catalog.global[i].name + '=' + ValueName(catalog.global[i], plan.global[i]);
    }
    text += "; " + std::to_string(plan.trackCount) + (plan.trackCount == 1 ? " track:" : " tracks:");
    for (int t = 0; t < plan.trackCount; ++t) {
        const auto& bytes = plan.tracks[t];
        text += ' ' + std::to_string(t + 1) + ':';
        for (int p = 0; p < kTrackParamCount; ++p) {
            text += (p == 0 ? "" : ",") + catalog.track[p].name + '=' + ValueName(catalog.track[p], bytes[p]);
        }
    }
    return text + '\n';
}

}  // namespace zk::render
