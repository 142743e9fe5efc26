/*
 * Builds the parameter list from the stereo layout's control ports, with lookups both ways between
 * parameter index and port id. The constructor fills the tables once; Traits then derives a
 * parameter's host flags from its stored port info.
 */
#include "dpf/parameter_table.h"

namespace zk::dpf {

ParameterTable::ParameterTable() {
    const PluginLayout& layout = StereoLayout();
    // Marks ids without a parameter until the final count is known; the last loop turns the mark
    // into count_. With three controls kept, count_ ends at 4 and such ids map to 4.
    for (uint32_t& index : indexOfId_) index = kMaxParameters;
    for (uint32_t p = 0; p < layout.portCount; ++p) {
        PortInfo info;
        DescribeLayoutPort(layout, p, info, nullptr);
        if (info.kind != PortKind::kControl || (info.style & kStyleLatency) != 0) continue;
        ids_[count_] = layout.ids[p];
        info_[count_] = info;
        ++count_;
    }
    // Starts at 1 because ids_[0] is only the zero fill and would claim port id 0.
    for (uint32_t index = 1; index < count_; ++index) indexOfId_[ids_[index]] = index;
    for (uint32_t& index : indexOfId_) {
        if (index == kMaxParameters) index = count_;
    }
}

ParameterTraits ParameterTable::Traits(uint32_t index) const {
    ParameterTraits traits{};
    if (index == kReservedParameter || index >= count_) {
        traits.output = true;  // read-only and never written: hosts leave it alone
        return traits;
    }
    const PortInfo& info = info_[index];
    traits.output = info.output;
    traits.automatable = !info.output && (info.style & kStyleNotAutomatic) == 0;
    traits.boolean = (info.style & kStyleToggled) != 0;
    // Toggles and enumerations count as integers even without the integer style.
    traits.integer = (info.style & (kStyleInteger | kStyleToggled | kStyleEnumeration)) != 0;
    traits.restricted = (info.style & kStyleEnumeration) != 0 || NamesEveryNote(info);
    return traits;
}

const char* UnitText(PortUnit unit) {
    switch (unit) {
        case PortUnit::kDb: return "dB";
        case PortUnit::kCent: return "ct";
        case PortUnit::kMidiNote: return "note";
        case PortUnit::kHz: return "Hz";
        case PortUnit::kFrame: return "frames";
        case PortUnit::kPercent: return "%";
        case PortUnit::kLevel128: return "/128";
        case PortUnit::kNone: return "";
    }
    return "";
}

}  // namespace zk::dpf
