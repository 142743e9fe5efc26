// What every fuzz target shares: the front-to-back reader of an input, table
// picks, and the check that prints what broke and aborts, so that libFuzzer
// keeps the input.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zk::fuzz {

[[noreturn]] inline void Fail(const char* format, ...) {
    std::fprintf(stderr, "\n*** invariant broken: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::abort();
}

#define FUZZ_CHECK(condition, ...)             \
    do {                                       \
        if (!(condition)) ::zk::fuzz::Fail(__VA_ARGS__); \
    } while (0)

// Front-to-back reader; past the end every value is 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return offset_ >= size_; }
    uint8_t U8() { return offset_ < size_ ? data_[offset_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    int32_t I32() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(U8()) << (8 * i);
        int32_t value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    float F32() {
        const int32_t bits = I32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

template <class T, size_t N>
T Pick(const T (&table)[N], uint8_t selector) {
    return table[selector % N];
}

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace zk::fuzz
