// Writes the bundle's Turtle files from the port table, the machine's
// descriptor and value texts, and the preset table, so that every label and
// range exists in one place. Run by the build:
//   zkchord-lv2-ttl BUNDLE_DIR BINARY_FILE_NAME UI_BINARY_FILE_NAME
// Exit 0 on success, 1 when a file cannot be written or a preset is wrong.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "harmony/note_names.h"
#include "chain/note_mapping.h"
#include "lv2/lv2_ports.h"
#include "lv2/presets.h"
#include "boundary/parameters.h"
#include "zkchord_version.h"

namespace zk::lv2 {
namespace {

// Starts each generated file. PluginTurtle searches this text for "@prefix rdfs:" to insert one
// more prefix, so that line must stay; without it the insert would throw.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// LV2's own units have none for this scale, so the plug-in files define it themselves. PortTurtle
// refers to it by this same constant.
constexpr const char* kLevelUnitUri = "urn:zkchord:unit:level128";
// The plug-in's version is the project's (CMakeLists.txt): LV2 has no major
// version (the URI is one), and takes an even minor and micro version for a
// release. Raise the minor version when ports are added, the patch for fixes.
constexpr int kMinorVersion = ZKCHORD_VERSION_MINOR;
constexpr int kMicroVersion = ZKCHORD_VERSION_PATCH;
constexpr const char* kMaintainer = "zk chord developers";
// The project's licence (LICENSE beside the bundle's files), as its SPDX URI.
constexpr const char* kLicenseUri = "http://spdx.org/licenses/GPL-2.0-or-later";

// The stereo plug-in's audio groups, after the voices and the levels.
constexpr int kInputGroup = kLevelsGroup + 1;
// Numbered after the last group of the table, so these two cannot collide with a voice or the
// levels.
constexpr int kOutputGroup = kLevelsGroup + 2;

// Makes a Turtle string literal: a"b becomes "a\"b". Only quotes and backslashes are escaped, so
// the text must be a single line.
std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') quoted += '\\';
        quoted += *c;
    }
    return quoted + "\"";
}

// A port group's URI and symbol: the table's, or (stereo) in and out.
std::string Symbol(int group) {
    // The two stereo groups are answered here because GroupSymbol belongs to the table, which ends
    // at kLevelsGroup.
    if (group == kInputGroup) return "in";
    if (group == kOutputGroup) return "out";
    return GroupSymbol(group);
}
std::string GroupUri(const PluginLayout& layout, int group) {
    // The group is a fragment of the plug-in's own URI, so the mono and stereo plug-ins never
    // share a group even where the symbols are equal.
    return std::string(UriOf(layout)) + "#" + Symbol(group);
}

std::string PluginName(const PluginLayout& layout) {
    return std::string(kMachineDescriptor.name) + (layout.stereo ? " (stereo)" : "");
}

// Each plug-in's own groups: one pg:Group per voice and one for the levels;
// the stereo plug-in's input and output pairs. Named with lv2:name (which
// hosts show as the group's heading) and rdfs:label.
std::string GroupTurtle(const PluginLayout& layout, int group, const char* classes, const char* name) {
    // `classes` goes in as raw Turtle and may list several classes, while symbol and name are
    // quoted.
    return "<" + GroupUri(layout, group) + ">\n    a " + classes + " ;\n    lv2:symbol " + Quoted(Symbol(group).c_str()) +
           " ;\n    lv2:name " + Quoted(name) + " ;\n    rdfs:label " + Quoted(name) + " .\n\n";
}

std::string GroupsTurtle(const PluginLayout& layout) {
    std::string ttl;
    // The bound is inclusive: the voices come first and kLevelsGroup is the last group of the
    // table.
    for (int group = 0; group <= kLevelsGroup; ++group) ttl += GroupTurtle(layout, group, "pg:Group", GroupName(group));
    if (!layout.stereo) return ttl;
    ttl += GroupTurtle(layout, kInputGroup, "pg:StereoGroup, pg:InputGroup", "Input");
    ttl += GroupTurtle(layout, kOutputGroup, "pg:StereoGroup, pg:OutputGroup", "Output");
    return ttl;
}

// A number as a Turtle decimal.
std::string Number(float value) {
    char text[32];
    // Whole values get an explicit ".0", since a bare 3 would be an integer in Turtle and not a
    // decimal: 3 becomes 3.0, and 0.25 takes the other branch and stays 0.25.
    if (value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    } else {
        std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    }
    return text;
}

const char* UnitUri(PortUnit unit) {
    switch (unit) {
        case PortUnit::kDb: return "units:db";
        case PortUnit::kCent: return "units:cent";
        case PortUnit::kMidiNote: return "units:midiNote";
        case PortUnit::kHz: return "units:hz";
        case PortUnit::kFrame: return "units:frame";
        case PortUnit::kPercent: return "units:pc";
        // No standard unit exists for this one; PortTurtle sees the null and writes kLevelUnitUri
        // itself.
        case PortUnit::kLevel128: return nullptr;
        case PortUnit::kNone: return nullptr;
    }
    return nullptr;
}

// The control's scale points: the table's, or for a note input every note's.
std::string ScalePointsTurtle(const PortInfo& info) {
    std::string ttl;
    ForEachValueLabel(info, [&ttl](const char* label, int32_t value) {
        // The first label opens the property and later ones continue it with a comma, so a port
        // without labels adds nothing at all.
        ttl += ttl.empty() ? " ;\n        lv2:scalePoint " : ",\n            ";
        ttl += "[ rdfs:label " + Quoted(label) + " ; rdf:value " + Number(static_cast<float>(value)) + " ]";
    });
    return ttl;
}

// The stereo plug-in's audio ports: their group and channel.
std::string StereoAudioTurtle(const PluginLayout& layout, uint32_t id) {
    // Any id other than the two inputs counts as an output, so this may be called for audio ports
    // only.
    const int group = id == kAudioIn || id == kAudioInRight ? kInputGroup : kOutputGroup;
    const bool left = id == kAudioIn || id == kAudioOut;
    return " ;\n        pg:group <" + GroupUri(layout, group) + "> ;\n        lv2:designation " +
           (left ? "pg:left" : "pg:right");
}

std::string PortTurtle(const PluginLayout& layout, uint32_t id, const PortInfo& info) {
    // Builds one blank node of the port list. From lv2:name on, each property brings its own
    // leading semicolon, so optional ones can be left out without a stray separator. A new
    // property must follow the same pattern.
    std::string ttl = "    [\n        a ";
    ttl += info.output ? "lv2:OutputPort" : "lv2:InputPort";
    switch (info.kind) {
        case PortKind::kAudio: ttl += ", lv2:AudioPort"; break;
        // MIDI input and notify output are both atom ports; the two blocks further down tell them
        // apart by what they support.
        case PortKind::kMidi:
        case PortKind::kNotify: ttl += ", atom:AtomPort"; break;
        case PortKind::kControl: ttl += ", lv2:ControlPort"; break;
    }
    ttl += " ;\n        lv2:index " + std::to_string(info.index) + " ;\n";
    ttl += "        lv2:symbol " + Quoted(info.symbol) + " ;\n";
    ttl += "        lv2:name " + Quoted(info.name);
    if (info.kind == PortKind::kMidi) {
        ttl += " ;\n        atom:bufferType atom:Sequence ;\n        atom:supports midi:MidiEvent, patch:Message ;\n"
               "        lv2:designation lv2:control ;\n        lv2:portProperty lv2:connectionOptional";
    }
    if (info.kind == PortKind::kNotify) {
        ttl += " ;\n        atom:bufferType atom:Sequence ;\n        atom:supports atom:Object ;\n"
               "        lv2:designation lv2:control ;\n        lv2:portProperty lv2:connectionOptional";
    }
    // A minimum of zero means no requirement and writes no line.
    if (const uint32_t bytes = MinimumBytesOf(info)) ttl += " ;\n        rsz:minimumSize " + std::to_string(bytes);
    if (info.kind == PortKind::kControl) {
        // Only inputs have a default, because the plug-in, not the host, sets the value of an
        // output.
        if (!info.output) ttl += " ;\n        lv2:default " + Number(info.defaultValue);
        ttl += " ;\n        lv2:minimum " + Number(info.minimum);
        ttl += " ;\n        lv2:maximum " + Number(info.maximum);
        std::string properties;
        // Collects the properties first, so that the list gets commas only between entries and is
        // dropped when it stays empty.
        const auto add = [&properties](const char* property) {
            properties += properties.empty() ? "" : ", ";
            properties += property;
        };
        if ((info.style & kStyleLatency) != 0) add("lv2:reportsLatency");
        // Toggles and enumerations are marked as integers too: a toggled port ends up with
        // "lv2:integer, lv2:toggled".
        if ((info.style & (kStyleInteger | kStyleToggled | kStyleEnumeration)) != 0) add("lv2:integer");
        if ((info.style & kStyleToggled) != 0) add("lv2:toggled");
        // A note input whose scale points name every note counts as an enumeration even without
        // the style bit.
        if ((info.style & kStyleEnumeration) != 0 || NamesEveryNote(info)) add("lv2:enumeration");
        if ((info.style & kStyleNotAutomatic) != 0) add("pprops:notAutomatic");
        if (!properties.empty()) ttl += " ;\n        lv2:portProperty " + properties;
        if ((info.style & kStyleLatency) != 0) ttl += " ;\n        lv2:designation lv2:latency";
        if ((info.style & kStyleReadAtActivate) != 0) {
            ttl += " ;\n        rdfs:comment \"Takes effect when the plug-in is activated.\"";
        }
        if (const char* unit = UnitUri(info.unit)) ttl += std::string(" ;\n        units:unit ") + unit;
        // UnitUri returned null for this unit, so a port never gets two unit lines.
        if (info.unit == PortUnit::kLevel128) ttl += std::string(" ;\n        units:unit <") + kLevelUnitUri + ">";
        ttl += ScalePointsTurtle(info);
    }
    if (info.group != kNoGroup) ttl += " ;\n        pg:group <" + GroupUri(layout, info.group) + ">";
    if (layout.stereo && info.kind == PortKind::kAudio) ttl += StereoAudioTurtle(layout, id);
    ttl += "\n    ]";
    return ttl;
}

std::string PresetUri(const PluginLayout& layout, const Preset& preset) {
    // The manifest and presets.ttl both take the URI from here; hosts connect the two files by it,
    // so they must agree to the letter.
    return std::string(UriOf(layout)) + ":preset:" + preset.slug;
}

// Mono comes first, and the callers rely on it: they put a separator before the stereo entry only.
const PluginLayout* const kLayouts[] = {&MonoLayout(), &StereoLayout()};

// Each plug-in's description: the mono plug-in's file keeps its name.
std::string PluginFile(const PluginLayout& layout) { return layout.stereo ? "zkchord_stereo.ttl" : "zkchord.ttl"; }

bool WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "zkchord-lv2-ttl: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // also flushes the buffer, so a full disk may show up only here.
    return std::fclose(file) == 0 && written;
}

std::string ManifestTurtle(const std::string& binary, const std::string& uiBinary) {
    // The manifest is what a host reads first: it names each plug-in, the UI and the presets, and
    // points with rdfs:seeAlso to the file that holds the rest.
    std::string ttl = kPrefixes;
    for (const PluginLayout* layout : kLayouts) {
        ttl += std::string(layout->stereo ? "\n<" : "<") + UriOf(*layout) + ">\n    a lv2:Plugin ;\n    lv2:binary <" +
               binary + "> ;\n    lv2:minorVersion " + std::to_string(kMinorVersion) +
               " ;\n    lv2:microVersion " + std::to_string(kMicroVersion) + " ;\n    rdfs:seeAlso <" +
               PluginFile(*layout) + "> .\n";
    }
    // Points to the mono plug-in's file because PluginTurtle appends the UI description there and
    // nowhere else.
    ttl += std::string("\n<") + kUiUri + ">\n    a ui:X11UI ;\n    ui:binary <" + uiBinary +
           "> ;\n    rdfs:seeAlso <zkchord.ttl> .\n";
    for (const PluginLayout* layout : kLayouts) {
        // Each preset is listed once per plug-in, since a preset applies to one plug-in URI and
        // its own URI is derived from that.
        for (const Preset& preset : kPresets) {
            ttl += "\n<" + PresetUri(*layout, preset) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" +
                   UriOf(*layout) + "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
        }
    }
    return ttl;
}

// The status UI: X11, embedded in the host's window, driven by the host's idle
// calls, fed by the notify port's events.
// It serves both plug-ins.
std::string UiTurtle() {
    PortInfo notify;
    // Only the symbol is used below, so no storage for label texts is passed.
    DescribePort(kNotifyOut, notify, nullptr);
    std::string ttl = std::string("\n<") + kUiUri + ">\n    a ui:X11UI ;\n" +
                      "    lv2:requiredFeature urid:map, ui:parent, ui:idleInterface ;\n" +
                      "    lv2:optionalFeature ui:resize ;\n    lv2:extensionData ui:idleInterface ;\n" +
                      "    ui:portNotification";
    // One notification block per plug-in, joined by a comma, because the UI listens to the notify
    // port of both.
    for (const PluginLayout* layout : kLayouts) {
        ttl += std::string(layout->stereo ? " , [\n" : " [\n") + "        ui:plugin <" + UriOf(*layout) + "> ;\n" +
               "        lv2:symbol " + Quoted(notify.symbol) + " ;\n" +
               "        ui:protocol atom:eventTransfer\n    ]";
    }
    return ttl + " .\n";
}

std::string PluginTurtle(const PluginLayout& layout) {
    std::string ttl = kPrefixes;
    // rdf: is needed only for the rdf:value of scale points, which occur in the plug-in files
    // alone.
    ttl.insert(ttl.find("@prefix rdfs:"), "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n");
    // Written into both plug-in files, so each one explains the unit its ports refer to without
    // the other.
    ttl += std::string("<") + kLevelUnitUri + ">\n    a units:Unit ;\n"
           "    rdfs:label \"128ths of full level\" ;\n    units:symbol \"/128\" ;\n"
           "    units:render \"%f/128\" .\n\n";
    // Groups are separate subjects, so they must be complete before the plug-in's own statement
    // begins below.
    ttl += GroupsTurtle(layout);
    ttl += std::string("<") + UriOf(layout) + ">\n    a lv2:Plugin, lv2:PitchPlugin, doap:Project ;\n";
    ttl += "    doap:name " + Quoted(PluginName(layout).c_str()) + " ;\n";
    ttl += std::string("    doap:license <") + kLicenseUri + "> ;\n";
    ttl += std::string("    doap:maintainer [\n        a foaf:Person ;\n        foaf:name ") + Quoted(kMaintainer) +
           "\n    ] ;\n";
    ttl += "    lv2:minorVersion " + std::to_string(kMinorVersion) + " ;\n";
    ttl += "    lv2:microVersion " + std::to_string(kMicroVersion) + " ;\n";
    // The whole version, as hosts show a project's release.
    ttl += std::string("    doap:release [\n        doap:revision ") + Quoted(ZKCHORD_VERSION) + "\n    ] ;\n";
    ttl += "    rdfs:comment \"A harmonizer: tracks the pitch of one voice and adds up to 16 "
           "pitch-shifted voices, from its controls or from notes held on a MIDI keyboard.";
    if (layout.stereo) {
        ttl += " Stereo: it hears the left channel or both, places each voice with its pan, "
               "and keeps the dry signal's stereo image.";
    }
    ttl += "\" ;\n";
    ttl += "    lv2:optionalFeature lv2:hardRTCapable, urid:map ;\n";
    ttl += std::string("    ui:ui <") + kUiUri + "> ;\n";
    ttl += "    lv2:port\n";
    // Storage for label texts that DescribeLayoutPort may fill. It is reused for each port, so a
    // port's Turtle is built before the next port is described.
    char texts[kMaxScalePoints][16];
    for (uint32_t p = 0; p < layout.portCount; ++p) {
        PortInfo info;
        DescribeLayoutPort(layout, p, info, texts);
        // `p` is the position in this layout and layout.ids[p] the port's id in the common table.
        // StereoAudioTurtle compares ids, so passing the position would mix up the channels.
        ttl += PortTurtle(layout, layout.ids[p], info);
        // The last port ends the whole plug-in statement with a full stop; nothing may be added to
        // it after this loop.
        ttl += p + 1 < layout.portCount ? " ,\n" : " .\n";
    }
    // The UI serves both plug-ins but is described once, in the file the manifest names for it.
    return layout.stereo ? ttl : ttl + UiTurtle();
}

// One preset for one plug-in: every input control of its own, at the preset's value or the default.
void PresetTurtleOf(const PluginLayout& layout, const Preset& preset, std::string& ttl) {
    char texts[kMaxScalePoints][16];
    ttl += "<" + PresetUri(layout, preset) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + UriOf(layout) +
           "> ;\n    rdfs:label " + Quoted(preset.label) + " ;\n    lv2:port";
    bool first = true;
    // Walks the plug-in's own ports, not the preset's values, so a value for a port that only the
    // stereo plug-in has is left out of the mono version.
    for (uint32_t p = 0; p < layout.portCount; ++p) {
        PortInfo info;
        DescribeLayoutPort(layout, p, info, texts);
        if (info.kind != PortKind::kControl || info.output) continue;
        // The MIDI channel and the rate are the session's, not the sound's: a preset keeps them.
        if ((info.style & kStyleNotAutomatic) != 0) continue;
        // Controls the preset does not mention are written at their defaults, so loading a preset
        // does not depend on the settings before it. If a symbol occurs twice in the preset, the
        // later value wins.
        float value = info.defaultValue;
        for (int v = 0; v < preset.valueCount; ++v) {
            if (std::strcmp(info.symbol, preset.values[v].symbol) == 0) value = preset.values[v].value;
        }
        ttl += first ? " " : " , ";
        ttl += "[ lv2:symbol " + Quoted(info.symbol) + " ; pset:value " + Number(value) + " ]";
        first = false;
    }
    ttl += " .\n\n";
}

bool PresetTurtle(std::string& ttl) {
    ttl = kPrefixes;
    char texts[kMaxScalePoints][16];
    // Checks all presets before writing the first one. On failure `ttl` holds only the prefixes
    // and must not be used.
    for (const Preset& preset : kPresets) {
        // Every value must name an input control of the stereo plug-in (which has all of them) and lie in its range.
        for (int v = 0; v < preset.valueCount; ++v) {
            bool found = false;
            for (uint32_t p = 0; p < kPortIdCount && !found; ++p) {
                PortInfo info;
                DescribePort(p, info, texts);
                if (info.kind != PortKind::kControl || info.output) continue;
                if (std::strcmp(info.symbol, preset.values[v].symbol) != 0) continue;
                // A value is in range when clamping leaves it unchanged: with a range of 0 to 1,
                // 1.5 clamps to 1 and is refused. A NaN is refused as well, because it never
                // equals itself.
                found = ClampControl(info, preset.values[v].value) == preset.values[v].value;
            }
            if (!found) {
                std::fprintf(stderr, "zkchord-lv2-ttl: preset %s: bad value for %s\n", preset.slug,
                             preset.values[v].symbol);
                return false;
            }
        }
    }
    // Runs over both layouts, giving the same preset and layout pairs, and so the same URIs, as
    // the manifest.
    for (const PluginLayout* layout : kLayouts) {
        for (const Preset& preset : kPresets) PresetTurtleOf(*layout, preset, ttl);
    }
    return true;
}

}  // namespace
}  // namespace zk::lv2

int main(int argc, char** argv) {
    using namespace zk;
    using namespace zk::lv2;
    if (argc != 4) {
        std::fprintf(stderr, "usage: zkchord-lv2-ttl BUNDLE_DIR BINARY_FILE_NAME UI_BINARY_FILE_NAME\n");
        return 1;
    }
    const std::string bundle = argv[1];
    std::string presets;
    // Done before any file is opened, so a bad preset stops the build without touching the bundle.
    if (!PresetTurtle(presets)) return 1;
    // The && chain stops at the first file that fails; files written before it remain. The folder
    // must already exist. The two binary names go into the manifest as given, as URIs relative to
    // the bundle.
    const bool ok = WriteFile(bundle + "/manifest.ttl", ManifestTurtle(argv[2], argv[3])) &&
                    WriteFile(bundle + "/" + PluginFile(MonoLayout()), PluginTurtle(MonoLayout())) &&
                    WriteFile(bundle + "/" + PluginFile(StereoLayout()), PluginTurtle(StereoLayout())) &&
                    WriteFile(bundle + "/presets.ttl", presets);
    return ok ? 0 : 1;
}
