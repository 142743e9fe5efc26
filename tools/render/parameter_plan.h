// The parameter plan: the edits of the command line, checked against the
// loaded machine's own parameter table (read through its descriptor and value
// texts), turned into the bytes a host writes. Pure but for the catalog's
// reading, which goes through the machine's tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "boundary/machine_interface.h"
#include "boundary/parameters.h"
#include "host/stand_in_host.h"
#include "tools/render/render_options.h"

namespace zk::render {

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

// The one update the tool makes before streaming: the track count, and every
// byte as the host writes it.
struct ParameterPlan {
    int32_t trackCount = 0;
    ParameterUpdate update;
    uint8_t& Global(int parameter) { return GlobalByte(update.global, parameter); }
    uint8_t& Track(int track, int parameter) { return TrackByte(update.tracks[track], parameter); }
    uint8_t Global(int parameter) const { return GlobalByte(update.global, parameter); }
    uint8_t Track(int track, int parameter) const { return TrackByte(update.tracks[track], parameter); }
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

// Reads the descriptor and the value texts (through the machine's
// DescribeParameterValue) into a catalog. False when the descriptor does not
// have the layout of parameter blocks this host writes.
bool ReadParameterCatalog(const MachineDescriptor& descriptor, HostMachineBase& machine,
                          ParameterCatalog& catalog, std::string& error);

}  // namespace zk::render
