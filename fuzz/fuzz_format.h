// The byte format of one fuzz input, shared by the fuzzer that decodes it and
// the seed writer that encodes the committed corpus.
//
// An input is a two-byte header followed by operations, read front to back.
// Each operation is one op byte (taken modulo kOpCount) and its arguments.
// Reading past the end yields zeros; the input ends at the first op byte that
// is not there. Multi-byte values are little-endian.
//
// Header: flags, then a sample-rate selector.
//   flags & 7 == 7   the host gives no input adapter
//   flags & 8        Init is deferred until a kInit operation
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace zk::fuzz {

enum Op : uint8_t {
    kApplyAll = 0,     // 7 global and 16 * 3 track bytes, every value as it comes
    kApplySome,        // n = byte % 8, then n pairs (byte index % 55, value); the rest no-value
    kSetTrackCount,    // count selector
    kProcessMono,      // mode selector, count u16 % 5001, repeats byte % 8 + 1, source
    kProcessStereo,    // as kProcessMono; the count is in pairs
    kReset,            // int32 handed to the adapter's Init, which resets the machine
    kCommand,          // int32; 0 (status window) and 1 (modal box) are skipped
    kDescribe,         // index selector, then an int32 value
    kSetSampleRate,    // rate selector; the host record's rate changes mid-stream
    kInit,             // the deferred Init; ignored once done
    kProcessNegative,  // byte (bit 0: stereo), mode selector, int32 count forced negative
    // Through the native library's status extension:
    kSetOptions,       // detector selector, formants selector (% 4 - 1, or raw int32)
    kStartPanned,      // 16 pan selectors (kPans, or at kRawSelector a raw float)
    kProcessPanned,    // as kProcessMono, then a byte: bit 0 processes in place (left is heard)
    kOpCount
};

// How a processing operation's samples are made. Arguments follow the kind byte.
enum Source : uint8_t {
    kSilence = 0,     // none
    kTone,            // note byte, level selector: three partials, phase kept across blocks
    kNoise,           // level selector: seeded uniform noise, state kept across blocks
    kConstant,        // value selector (bit 7: alternate the sign): a burst of one value
    kToneWithSpikes,  // note, level, value selector, spacing byte: a tone with every
                      // (spacing % 64 + 1)-th sample replaced
    kRawFloats,       // n = byte % 64 + 1, then n raw 32-bit floats, repeated over the block
    kImpulse,         // position u16 (modulo the count), value selector; zeros elsewhere
    kSourceCount
};

// A selector byte below this picks from a table; at or above it an int32 follows.
constexpr uint8_t kRawSelector = 200;

constexpr int32_t kModes[] = {3, 3, 2, 0, 1, 4, -1, std::numeric_limits<int32_t>::min()};
constexpr int32_t kRates[] = {44100, 48000, 22050, 96000, 8000, 1, 0, -1,
                              -44100, 192000, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min()};
// Pans of the panned voices: -1 left .. +1 right, and what a careless host may give.
constexpr double kPans[] = {0.0, -1.0, 1.0, -0.5, 0.5, 0.25, -0.75,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            2.0, -3.0, 1.0e300, std::numeric_limits<double>::denorm_min()};
// Track counts: selector % 20 - 2, that is -2 to 17, below kRawSelector.
// Describe indices: selector % 12 - 1, that is -1 to 10, below kRawSelector.

// Levels of tones and noise, host units (full scale 32768).
constexpr double kLevels[] = {0.0, 0.5, 30.0, 700.0, 8000.0, 20000.0, 32767.0, 2.0e5,
                              4.0e5, 1.0e6, 1.0e8, 1.0e12, 1.0e20, 1.0e38};

inline const std::vector<float>& SpecialValues() {
    static const std::vector<float> values = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::signaling_NaN(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        FLT_MAX, -FLT_MAX,
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        1.0e-40f, -1.0e-40f, FLT_MIN,
        1.0e6f, -1.0e6f, 1.0000001e6f,  // the last is just above the clean bound
        1.0e9f, -1.0e9f, 1.0e10f, 1.0e30f, -1.0e30f,
        0.0f, -0.0f, 32767.0f, -32768.0f, 1.0e-4f,
    };
    return values;
}

// Appends operations in the format above.
class Encoder {
public:
    Encoder(uint8_t flags, uint8_t rateSelector) { bytes_ = {flags, rateSelector}; }

    Encoder& U8(uint8_t value) { bytes_.push_back(value); return *this; }
    Encoder& U16(uint16_t value) { return U8(static_cast<uint8_t>(value)).U8(static_cast<uint8_t>(value >> 8)); }
    Encoder& I32(int32_t value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Encoder& F32(float value) {
        int32_t bits;
        std::memcpy(&bits, &value, 4);
        return I32(bits);
    }
    // A selector byte that stands for a raw int32.
    Encoder& Raw(int32_t value) { return U8(kRawSelector).I32(value); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Index of `value` in SpecialValues(), compared bit for bit.
inline uint8_t SpecialIndex(float value) {
    const auto& values = SpecialValues();
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::memcmp(&values[i], &value, 4) == 0) return static_cast<uint8_t>(i);
    }
    return 0;
}

}  // namespace zk::fuzz
