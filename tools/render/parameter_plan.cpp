/*
 * Turns a list of parameter edits into the bytes a host writes to the machine, and describes the
 * result as text. ReadParameterCatalog comes first: it copies ranges, defaults and value names out
 * of the machine's descriptor, and the other steps rely on that catalog. ResolveParameters then
 * lays down the defaults and a default chord and applies the edits in order, so a later edit
 * overrides an earlier one and the first bad one stops the run with a message. DescribePlan prints
 * the finished plan with the same names.
 */
#include "tools/render/parameter_plan.h"

#include "harmony/note_names.h"
#include "tools/render/text_parsing.h"

namespace zk::render {

// Octave 5 with semitones 1, 5 and 8, a major triad. Its length also gives the default track count
// of three.
const std::vector<int32_t> kDefaultChord = {0x51, 0x55, 0x58};

namespace {

// Compared with max - min, so 0..31 (32 values) still gets texts and 0..32 does not.
constexpr int32_t kMaxValueTexts = 32;

// Detune bytes carry cents offset by this much: 64 is no detune.
constexpr int32_t kDetuneCentre = 64;
constexpr int32_t kNoteOffCode = kNoteOff;

std::string RangeText(const ParameterInfo& info) {
    return std::to_string(info.minValue) + ".." + std::to_string(info.maxValue);
}

// A value the host may write for a parameter, other than its no-value.
bool ValueFits(const ParameterInfo& info, int32_t value) {
    // Type 0 is a note. Off is accepted even outside the range, and the range alone is not enough:
    // the semitone sits in the low four bits, so there are bytes between valid notes that name
    // none.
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
    // Single detune edits are reported in cents, as the user thinks of them: a byte range of
    // 0..128 would read -64..64. Whole track blocks keep the raw byte range.
    if (edit.kind == ParameterEdit::Kind::kTrackValue && edit.parameter == 2) {
        return message + info.name + " takes " + std::to_string(info.minValue - kDetuneCentre) +
               ".." + std::to_string(info.maxValue - kDetuneCentre) + " cents";
    }
    return message + info.name + " takes " + RangeText(info) + ", not " + std::to_string(value);
}

// Holds only references and serves one Run. After a failure the plan keeps whatever was written up
// to that point, so callers must go by the returned bool.
class Resolver {
public:
    Resolver(const ParameterCatalog& catalog, ParameterPlan& plan, std::string& error)
        : catalog_(catalog), plan_(plan), error_(error) {}

    bool Run(const std::vector<ParameterEdit>& edits) {
        for (int i = 0; i < kGlobalParamCount; ++i) {
            plan_.Global(i) = static_cast<uint8_t>(catalog_.global[i].defaultValue);
        }
        // Covers all kMaxTracks rows, not just those in use, so raising the track count later
        // exposes defaults rather than zeros.
        for (int t = 0; t < kMaxTracks; ++t) {
            for (int p = 0; p < kTrackParamCount; ++p) {
                plan_.Track(t, p) = static_cast<uint8_t>(catalog_.track[p].defaultValue);
            }
        }
        // The chord goes through Apply like any edit. A machine that cannot take three notes, or
        // these notes, therefore fails here, before any of the caller's edits.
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
        // The check must see the full int32_t before the cast: 300 would otherwise be stored as
        // 44.
        if (!ValueFits(info, value)) return Fail(ValueError(edit, info, value));
        plan_.Global(parameter) = static_cast<uint8_t>(value);
        return true;
    }

    // `track` counts from 1 as the user does, while the plan's rows count from 0. The caller must
    // have checked it.
    bool SetTrack(const ParameterEdit& edit, int32_t track, int32_t parameter, int32_t value) {
        const ParameterInfo& info = catalog_.track[parameter];
        if (!ValueFits(info, value)) return Fail(ValueError(edit, info, value));
        plan_.Track(track - 1, parameter) = static_cast<uint8_t>(value);
        return true;
    }

    bool CheckTrack(const ParameterEdit& edit) {
        // Measured against the machine's maximum, not the current count, so a track may be set
        // before a later edit brings it into use.
        if (edit.track >= 1 && edit.track <= catalog_.maxTracks) return true;
        return Fail(edit.option + ": the machine has tracks 1-" + std::to_string(catalog_.maxTracks));
    }

    // A number is taken as the raw value; other text is matched against the value names without
    // regard to case. The position gives the value: with a minimum of 1, the third name means 3.
    bool GlobalText(const ParameterEdit& edit) {
        const ParameterInfo& info = catalog_.global[edit.parameter];
        int32_t number = 0;
        if (ParseInt32(edit.text, number)) return SetGlobal(edit, edit.parameter, number);
        const std::string wanted = Lower(edit.text);
        // Collected along the way only for the error message, which lists every name when none
        // matched.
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
                // The block must hold kGlobalParamCount bytes, as they are read by index.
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
                // Only the count changes; the notes and other values of the tracks stay as they
                // are.
                plan_.trackCount = edit.value;
                return true;
            case Kind::kNotes: {
                const auto count = static_cast<int32_t>(edit.bytes.size());
                if (count < catalog_.minTracks || count > catalog_.maxTracks) {
                    return Fail(edit.option + ": the machine takes " + std::to_string(catalog_.minTracks) +
                                "-" + std::to_string(catalog_.maxTracks) + " notes");
                }
                // Runs over every row so that a shorter list clears what a longer one left: two
                // notes after the default chord take the third track's note away.
                for (int32_t t = 1; t <= kMaxTracks; ++t) {
                    if (t <= count) {
                        if (!SetTrack(edit, t, 0, edit.bytes[t - 1])) return false;
                    } else {
                        // Tracks beyond the list get no note of their own.
                        plan_.Track(t - 1, 0) = static_cast<uint8_t>(catalog_.track[0].noValue);
                    }
                }
                // The list sets the count as well, so a separate track count only lasts if it
                // comes after the notes.
                plan_.trackCount = count;
                return true;
            }
            case Kind::kTrackValue:
                // CheckTrack must come first: SetTrack uses track - 1 as an index.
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

bool ResolveParameters(const std::vector<ParameterEdit>& edits, const ParameterCatalog& catalog,
                       ParameterPlan& plan, std::string& error) {
    // Starts afresh, so nothing from an earlier call carries over into the plan or the message.
    plan = ParameterPlan{};
    error.clear();
    return Resolver(catalog, plan, error).Run(edits);
}

namespace {

std::string NoteText(int32_t code) {
    if (code == kNoteOff) return "off";
    char slot[kNoteCodeNameSize];
    // The text becomes a std::string before the local buffer goes out of scope.
    return NoteCodeName(code, slot);
}

// A byte as its value text where the machine has one, else as a number.
std::string ValueName(const ParameterInfo& info, int32_t value) {
    if (info.type == 0) return NoteText(value);
    // The reverse of the lookup in GlobalText; a value without a name, such as one outside the
    // range, is printed as a number.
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
        text += ' ' + catalog.global[i].name + '=' + ValueName(catalog.global[i], plan.Global(i));
    }
    text += "; " + std::to_string(plan.trackCount) + (plan.trackCount == 1 ? " track:" : " tracks:");
    // Rows beyond the track count may hold values too, but are not in use and are left out.
    for (int t = 0; t < plan.trackCount; ++t) {
        text += ' ' + std::to_string(t + 1) + ':';
        for (int p = 0; p < kTrackParamCount; ++p) {
            text += (p == 0 ? "" : ",") + catalog.track[p].name + '=' + ValueName(catalog.track[p], plan.Track(t, p));
        }
    }
    return text + '\n';
}

bool ReadParameterCatalog(const MachineDescriptor& descriptor, HostMachineBase& machine,
                          ParameterCatalog& catalog, std::string& error) {
    // The counts must match exactly because the plan has a fixed layout, and maxTracks may not
    // exceed kMaxTracks because checked track numbers index its rows.
    if (descriptor.globalParamCount != kGlobalParamCount || descriptor.trackParamCount != kTrackParamCount ||
        descriptor.parameters == nullptr || descriptor.minTracks < 1 || descriptor.maxTracks > kMaxTracks ||
        descriptor.minTracks > descriptor.maxTracks) {
        error = "the machine's descriptor (" + std::to_string(descriptor.globalParamCount) + " global, " +
                std::to_string(descriptor.trackParamCount) + " track parameters, tracks " +
                std::to_string(descriptor.minTracks) + "-" + std::to_string(descriptor.maxTracks) +
                ") does not match the parameter blocks this host writes";
        return false;
    }
    catalog.minTracks = descriptor.minTracks;
    catalog.maxTracks = descriptor.maxTracks;
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterDescriptor* parameter = descriptor.parameters[i];
        if (parameter == nullptr) {
            error = "the machine's descriptor lacks parameter " + std::to_string(i);
            return false;
        }
        // The descriptor has one flat list, globals first: index kGlobalParamCount is track
        // parameter 0.
        ParameterInfo& info = i < kGlobalParamCount ? catalog.global[i] : catalog.track[i - kGlobalParamCount];
        // Clears the entry so that reading into a used catalog does not append to its old value
        // texts.
        info = ParameterInfo{};
        info.type = parameter->type;
        info.name = parameter->name != nullptr ? parameter->name : "";
        info.description = parameter->description != nullptr ? parameter->description : "";
        info.minValue = parameter->minValue;
        info.maxValue = parameter->maxValue;
        info.noValue = parameter->noValue;
        info.defaultValue = parameter->defaultValue;
        // Named values, for byte parameters with few of them (scales, modes...).
        if (info.type == 2 && info.maxValue - info.minValue < kMaxValueTexts) {
            for (int32_t v = info.minValue; v <= info.maxValue; ++v) {
                const char* text = machine.DescribeParameterValue(i, v);
                if (text == nullptr) {
                    // One missing text drops them all: names are found by position, so a gap would
                    // shift every later name to the wrong value.
                    info.valueTexts.clear();
                    break;
                }
                info.valueTexts.emplace_back(text);  // copied: some texts share one buffer
            }
        }
    }
    return true;
}

}  // namespace zk::render
