/*
 * Holds the constant tables that tell the host which parameters exist and what values they take,
 * and turns values into display text. The descriptor points at the parameter table, and the
 * default block is filled from that same table, so both follow one order. Value texts are chosen
 * by parameter index, either as string literals or formatted into one shared buffer.
 */
#include "boundary/parameters.h"

#include <cinttypes>
#include <cstdio>

#include "harmony/note_names.h"

namespace zk {
namespace {

constexpr ParameterDescriptor kPitchDtct{2, "PitchDtct", "Pitch detector enable", 0, 1, 255, 2, 1};
constexpr ParameterDescriptor kMode{2, "Mode", "Mode", 0, 1, 255, 2, 1};
constexpr ParameterDescriptor kRoot{2, "Root", "Root", 0, 11, 255, 2, 0};
constexpr ParameterDescriptor kScale{2, "Scale", "Scale", 0, 7, 255, 2, 0};
constexpr ParameterDescriptor kScaleShift{2, "ScaleShift", "Scale Shift", 0, 7, 255, 2, 0};
constexpr ParameterDescriptor kVonkHack{2, "VonkHack", "Vonk's Hack", 0, 1, 255, 2, 1};
// The no-value byte 0 lies below the minimum of 1, so it can't collide with a note code.
constexpr ParameterDescriptor kBaseNote{0, "BaseNote", "Base Note", 1, 156, 0, 0, 0};
constexpr ParameterDescriptor kNote{0, "Note", "Note", 1, 156, 0, 0, 0};
constexpr ParameterDescriptor kVelocity{2, "Velocity", "Trigger velocity", 0, 128, 255, 0, 128};
constexpr ParameterDescriptor kDetune{2, "Detune", "Detune", 0, 128, 255, 2, 64};

// The order must match ParameterIndex and the byte order of the blocks, global parameters first,
// because entries are found by position alone.
constexpr const ParameterDescriptor* kParameters[kParameterCount] = {
    &kPitchDtct, &kMode, &kRoot, &kScale, &kScaleShift,
    &kVonkHack, &kBaseNote, &kNote, &kVelocity, &kDetune,
};

constexpr const char* kScaleTexts[8] = {"Diatonic", "Harm.Minor", "Harm.Major", "Mel.Minor",
                                        "Mel.Major", "Dbl.Harm.Major", "Dbl.Harm.Minor", "Blues"};

// Shared by every machine in the process; see DescribeParameterText.
char gValueText[16];

// Formats into the shared buffer; a text longer than it is cut, never overrun.
template <class... Values>
const char* FormatValueText(const char* format, Values... values) {
    // Wide enough for the longest number plus its suffix; the second step then keeps 15 characters
    // and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, format, values...);
    std::snprintf(gValueText, sizeof gValueText, "%.15s", text);
    return gValueText;
}

}  // namespace

const MachineDescriptor kMachineDescriptor{
    2, 32, 16, 1, kMaxTracks, kGlobalParamCount, kTrackParamCount, kParameters, 0, nullptr,
    "zk chord", "chord", "Ossi Quarnberg", "Open status dialog...\nAbout zk chord...", 0,
};

GlobalParams DefaultGlobalBytes() {
    GlobalParams defaults{};
    // Stops before the track parameters, whose bytes belong to another block.
    for (int i = 0; i < kGlobalParamCount; ++i) {
        GlobalByte(defaults, i) = static_cast<uint8_t>(kParameters[i]->defaultValue);
    }
    return defaults;
}

const char* DescribeParameterText(int32_t parameterIndex, int32_t value) {
    switch (parameterIndex) {
        case kPitchDtctParam:
            return value == 0 ? "Disable" : "Enable";
        case kModeParam:
            return value == 0 ? "PitchShift" : "Harmonizer";
        case kRootParam:
            return value >= 0 && value < 12 ? kPitchClassNames[value] : "...";
        case kScaleParam:
            return value >= 0 && value < 8 ? kScaleTexts[value] : "...";
        case kScaleShiftParam:
            // Zero gets no plus sign and leaves the shared buffer untouched.
            if (value <= 0) return "0";
            return FormatValueText("+%" PRId32, value);
        case kVonkHackParam:
            return value == 0 ? "Off" : "On";
        // The stored value is offset by 64: 0 gives "-64 cents", 64 gives "0 cents" and 128 gives
        // "64 cents".
        case kDetuneParam:
            // In 64 bits, so that no int32 overflows; bounded, so that none overruns.
            return FormatValueText("%" PRId64 " cents", static_cast<int64_t>(value) - 64);
        default:
            return nullptr;
    }
}

}  // namespace zk
