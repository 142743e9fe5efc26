/*
 * Turns command-line words into values, accepting a word only when the whole of it fits. The
 * integer path builds its result digit by digit with its own overflow limit, while decimal numbers
 * go through strtod with checks around it for what strtod would let pass. The narrower parsers
 * rest on these two: the 32-bit one range-checks the wide result, and the decibel one strips its
 * unit first. Failure is reported by returning false without a message, so the caller has to word
 * the error.
 */
#include "tools/render/text_parsing.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace zk::render {

std::string Lower(std::string text) {
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Stores into value only on success, so a caller's default survives a refused word. For example,
// "-0x10" sets negative, switches to base 16, gathers 1 then 0 into 16 and gives -16.
bool ParseInteger(const std::string& text, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    // Takes one sign at most; a second one, as in "+-5", reaches the digit loop and is refused
    // there.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches the empty string, a lone sign and a bare "0x", none of which has a digit left to
    // read.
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
        // Checked after every digit, so result is at most 2^40 before the next multiplication and
        // even 16 times that plus 15 stays far inside 64 bits.
        if (result > (int64_t{1} << 40)) return false;  // far beyond any value the tool takes
    }
    value = negative ? -result : result;
    return true;
}

bool ParseInt32(const std::string& text, int32_t& value) {
    int64_t wide = 0;
    // The range is tested on the 64-bit value, before the narrowing cast could change it; value
    // stays untouched on failure.
    if (!ParseInteger(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream stream(text);
    while (std::getline(stream, item, separator)) items.push_back(item);
    // getline reports no item after a final separator, so it is added here: "a,b," gives "a", "b"
    // and an empty item. An empty text gives no items at all.
    if (!text.empty() && text.back() == separator) items.emplace_back();
    return items;
}

bool ParseNumber(const std::string& text, double& value) {
    // strtod skips leading white space by itself, so it has to be refused beforehand for the match
    // to cover the whole string.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the last character, which refuses "3x", and isfinite refuses
    // "inf", "nan" and overflow such as "1e999". By then value has already been written, so it
    // must not be used after a false return.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

bool ParseDecibels(std::string text, double& value) {
    // Needs more than two characters, so a bare "dB" keeps its letters and fails as a number.
    // "-6dB" becomes "-6", but "-6 dB" leaves a trailing space that ParseNumber refuses.
    if (text.size() > 2 && Lower(text.substr(text.size() - 2)) == "db") text.resize(text.size() - 2);
    return ParseNumber(text, value);
}

// Takes just the two words in either case; "1" or "true" returns false and leaves value as it was.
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

}  // namespace zk::render
