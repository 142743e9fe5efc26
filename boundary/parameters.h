// The machine's boundary as every host reads it: the descriptor the host reads
// before any machine exists and the parameter table with its value texts (the
// byte blocks themselves: boundary/parameter_blocks.h).
#pragma once

#include <cstdint>

#include "boundary/parameter_blocks.h"

namespace zk {

struct ParameterDescriptor {
    int32_t type;  // 0 note parameter (its byte is a note code), 2 byte parameter
    const char* name;
    const char* description;
    int32_t minValue;
    int32_t maxValue;
    int32_t noValue;  // the byte meaning "no new value in this update"
    int32_t flags;
    int32_t defaultValue;
};

struct MachineDescriptor {
    int32_t type;
    int32_t version;
    int32_t flags;
    int32_t minTracks;
    int32_t maxTracks;
    int32_t globalParamCount;
    int32_t trackParamCount;
    const ParameterDescriptor* const* parameters;
    int32_t extraCount;
    const void* extraTable;
    const char* name;
    const char* shortName;
    const char* author;
    const char* commands;  // one per line; the line number is the Command index
    int32_t reserved;
};

constexpr int kGlobalParamCount = 7;
constexpr int kTrackParamCount = 3;
constexpr int kParameterCount = kGlobalParamCount + kTrackParamCount;
constexpr int kMaxTracks = 16;

enum ParameterIndex : int32_t {
    kPitchDtctParam,
    kModeParam,
    kRootParam,
    kScaleParam,
    kScaleShiftParam,
    kVonkHackParam,
    kBaseNoteParam,
    kNoteParam,
    kVelocityParam,
    kDetuneParam,
};

extern const MachineDescriptor kMachineDescriptor;

// The global block as it holds every parameter's default (BaseNote's default
// is its no-value: no input pitch is set).
GlobalParams DefaultGlobalBytes();

// Byte `index` (a global parameter's index, or a track parameter's index from
// 0) of a block: the blocks are plain bytes in table order.
inline uint8_t& GlobalByte(GlobalParams& block, int index) { return reinterpret_cast<uint8_t*>(&block)[index]; }
inline uint8_t& TrackByte(TrackParams& block, int index) { return reinterpret_cast<uint8_t*>(&block)[index]; }
inline uint8_t GlobalByte(const GlobalParams& block, int index) {
    return reinterpret_cast<const uint8_t*>(&block)[index];
}
inline uint8_t TrackByte(const TrackParams& block, int index) {
    return reinterpret_cast<const uint8_t*>(&block)[index];
}

// Value text of a parameter value, or null. Shared by all machines: texts of
// ScaleShift and Detune live in one static buffer that the next such call overwrites.
const char* DescribeParameterText(int32_t parameterIndex, int32_t value);

}  // namespace zk
