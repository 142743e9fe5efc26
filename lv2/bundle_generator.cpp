// Writes the bundle's Turtle files from the port table, the machine's
// descriptor and value texts, and the preset table, so that every label and
// range exists in one place. Run by the build:
//   zkchord-lv2-ttl BUNDLE_DIR BINARY_FILE_NAME UI_BINARY_FILE_NAME
// Exit 0 on success, 1 when a file cannot be written or a preset is wrong.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lv2/port_layout.h"
#include "lv2/presets.h"
#include "boundary/parameters.h"

namespace zk::lv2 {
namespace {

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
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

constexpr const char* kLevelUnitUri = "urn:zkchord:unit:level128";
// The plug-in's version: even minor versions are releases. Raise the minor
// version when ports are added, the micro version for fixes.
constexpr int kMinorVersion = 2;
constexpr int kMicroVersion = 0;
constexpr const char* kMaintainer = "zk chord developers";
// The project has not chosen its licence yet: a named placeholder until it does.
constexpr const char* kLicenseUri = "urn:zkchord:license:not-yet-chosen";

// A port group's URI and symbol: voice_1 .. voice_16, or levels.
std::string GroupSymbol(int group) {
    return group == kLevelsGroup ? std::string("levels") : "voice_" + std::to_string(group + 1);
}
std::string GroupUri(int group) { return std::string(kPluginUri) + "#" + GroupSymbol(group); }

// One pg:Group per voice and one for the levels.
std::string GroupsTurtle() {
    std::string ttl;
    for (int group = 0; group <= kLevelsGroup; ++group) {
        const std::string label = group == kLevelsGroup ? std::string("Levels") : "Voice " + std::to_string(group + 1);
        ttl += "<" + GroupUri(group) + ">\n    a pg:Group ;\n    lv2:symbol \"" + GroupSymbol(group) +
               "\" ;\n    rdfs:label \"" + label + "\" .\n\n";
    }
    return ttl;
}

std::string Quoted(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') quoted += '\\';
        quoted += *c;
    }
    return quoted + "\"";
}

// A number as a Turtle decimal.
std::string Number(float value) {
    char text[32];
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
        case PortUnit::kLevel128: return nullptr;
        case PortUnit::kNone: return nullptr;
    }
    return nullptr;
}

std::string PortTurtle(const PortInfo& info) {
    std::string ttl = "    [\n        a ";
    ttl += info.output ? "lv2:OutputPort" : "lv2:InputPort";
    switch (info.kind) {
        case PortKind::kAudio: ttl += ", lv2:AudioPort"; break;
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
    if (info.kind == PortKind::kControl) {
        if (!info.output) ttl += " ;\n        lv2:default " + Number(info.defaultValue);
        ttl += " ;\n        lv2:minimum " + Number(info.minimum);
        ttl += " ;\n        lv2:maximum " + Number(info.maximum);
        std::string properties;
        const auto add = [&properties](const char* property) {
            properties += properties.empty() ? "" : ", ";
            properties += property;
        };
        if ((info.style & kStyleLatency) != 0) add("lv2:reportsLatency");
        if ((info.style & (kStyleInteger | kStyleToggled | kStyleEnumeration)) != 0) add("lv2:integer");
        if ((info.style & kStyleToggled) != 0) add("lv2:toggled");
        if ((info.style & kStyleEnumeration) != 0) add("lv2:enumeration");
        if ((info.style & kStyleNotAutomatic) != 0) add("pprops:notAutomatic");
        if (!properties.empty()) ttl += " ;\n        lv2:portProperty " + properties;
        if ((info.style & kStyleLatency) != 0) ttl += " ;\n        lv2:designation lv2:latency";
        if ((info.style & kStyleReadAtActivate) != 0) {
            ttl += " ;\n        rdfs:comment \"Takes effect when the plug-in is activated.\"";
        }
        if (const char* unit = UnitUri(info.unit)) ttl += std::string(" ;\n        units:unit ") + unit;
        if (info.unit == PortUnit::kLevel128) ttl += std::string(" ;\n        units:unit <") + kLevelUnitUri + ">";
        for (int s = 0; s < info.scalePointCount; ++s) {
            ttl += s == 0 ? " ;\n        lv2:scalePoint " : ", ";
            ttl += "[ rdfs:label " + Quoted(info.scalePoints[s].label) + " ; rdf:value " +
                   Number(static_cast<float>(info.scalePoints[s].value)) + " ]";
        }
    }
    if (info.group != kNoGroup) ttl += " ;\n        pg:group <" + GroupUri(info.group) + ">";
    ttl += "\n    ]";
    return ttl;
}

std::string PresetUri(const Preset& preset) { return std::string(kPluginUri) + ":preset:" + preset.slug; }

bool WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "zkchord-lv2-ttl: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string ManifestTurtle(const std::string& binary, const std::string& uiBinary) {
    std::string ttl = kPrefixes;
    ttl += std::string("<") + kPluginUri + ">\n    a lv2:Plugin ;\n    lv2:binary <" + binary +
           "> ;\n    lv2:minorVersion " + std::to_string(kMinorVersion) +
           " ;\n    lv2:microVersion " + std::to_string(kMicroVersion) + " ;\n    rdfs:seeAlso <zkchord.ttl> .\n";
    ttl += std::string("\n<") + kUiUri + ">\n    a ui:X11UI ;\n    ui:binary <" + uiBinary +
           "> ;\n    rdfs:seeAlso <zkchord.ttl> .\n";
    for (const Preset& preset : kPresets) {
        ttl += "\n<" + PresetUri(preset) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + kPluginUri +
               "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }
    return ttl;
}

// The status UI: X11, embedded in the host's window, driven by the host's idle
// calls, fed by the notify port's events.
std::string UiTurtle() {
    PortInfo notify;
    DescribePort(kNotifyOut, notify, nullptr);
    return std::string("\n<") + kUiUri + ">\n    a ui:X11UI ;\n" +
           "    lv2:requiredFeature urid:map, ui:parent, ui:idleInterface ;\n" +
           "    lv2:optionalFeature ui:resize ;\n    lv2:extensionData ui:idleInterface ;\n" +
           "    ui:portNotification [\n        ui:plugin <" + kPluginUri + "> ;\n" +
           "        lv2:symbol " + Quoted(notify.symbol) + " ;\n" +
           "        ui:protocol atom:eventTransfer\n    ] .\n";
}

std::string PluginTurtle() {
    std::string ttl = kPrefixes;
    ttl.insert(ttl.find("@prefix rdfs:"), "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n");
    ttl += std::string("<") + kLevelUnitUri + ">\n    a units:Unit ;\n"
           "    rdfs:label \"128ths of full level\" ;\n    units:symbol \"/128\" ;\n"
           "    units:render \"%f/128\" .\n\n";
    ttl += GroupsTurtle();
    ttl += std::string("<") + kPluginUri + ">\n    a lv2:Plugin, lv2:PitchPlugin, doap:Project ;\n";
    ttl += "    doap:name " + Quoted(kMachineDescriptor.name) + " ;\n";
    ttl += std::string("    doap:license <") + kLicenseUri + "> ;\n";
    ttl += std::string("    doap:maintainer [\n        a foaf:Person ;\n        foaf:name ") + Quoted(kMaintainer) +
           "\n    ] ;\n";
    ttl += "    lv2:minorVersion " + std::to_string(kMinorVersion) + " ;\n";
    ttl += "    lv2:microVersion " + std::to_string(kMicroVersion) + " ;\n";
    ttl += "    rdfs:comment \"A harmonizer: tracks the pitch of one voice and adds up to 16 "
           "pitch-shifted voices, from its controls or from notes held on a MIDI keyboard.\" ;\n";
    ttl += "    lv2:optionalFeature lv2:hardRTCapable, urid:map ;\n";
    ttl += std::string("    ui:ui <") + kUiUri + "> ;\n";
    ttl += "    lv2:port\n";
    char texts[kMaxScalePoints][16];
    for (uint32_t p = 0; p < kPortCount; ++p) {
        PortInfo info;
        DescribePort(p, info, texts);
        ttl += PortTurtle(info);
        ttl += p + 1 < kPortCount ? " ,\n" : " .\n";
    }
    return ttl + UiTurtle();
}

bool PresetTurtle(std::string& ttl) {
    ttl = kPrefixes;
    char texts[kMaxScalePoints][16];
    for (const Preset& preset : kPresets) {
        // Every value must name an input control and lie in its range.
        for (int v = 0; v < preset.valueCount; ++v) {
            bool found = false;
            for (uint32_t p = 0; p < kPortCount && !found; ++p) {
                PortInfo info;
                DescribePort(p, info, texts);
                if (info.kind != PortKind::kControl || info.output) continue;
                if (std::strcmp(info.symbol, preset.values[v].symbol) != 0) continue;
                found = ClampControl(info, preset.values[v].value) == preset.values[v].value;
            }
            if (!found) {
                std::fprintf(stderr, "zkchord-lv2-ttl: preset %s: bad value for %s\n", preset.slug,
                             preset.values[v].symbol);
                return false;
            }
        }
        ttl += "<" + PresetUri(preset) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + kPluginUri +
               "> ;\n    rdfs:label " + Quoted(preset.label) + " ;\n    lv2:port";
        bool first = true;
        for (uint32_t p = 0; p < kPortCount; ++p) {
            PortInfo info;
            DescribePort(p, info, texts);
            if (info.kind != PortKind::kControl || info.output) continue;
            // The MIDI channel and the rate are the session's, not the sound's: a preset keeps them.
            if ((info.style & kStyleNotAutomatic) != 0) continue;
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
    return true;
}

}  // namespace
}  // namespace zk::lv2

int main(int argc, char** argv) {
    using namespace zk::lv2;
    if (argc != 4) {
        std::fprintf(stderr, "usage: zkchord-lv2-ttl BUNDLE_DIR BINARY_FILE_NAME UI_BINARY_FILE_NAME\n");
        return 1;
    }
    const std::string bundle = argv[1];
    std::string presets;
    if (!PresetTurtle(presets)) return 1;
    const bool ok = WriteFile(bundle + "/manifest.ttl", ManifestTurtle(argv[2], argv[3])) &&
                    WriteFile(bundle + "/zkchord.ttl", PluginTurtle()) &&
                    WriteFile(bundle + "/presets.ttl", presets);
    return ok ? 0 : 1;
}
