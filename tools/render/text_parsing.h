// Small parsers of command-line text shared by the option parser and the
// parameter plan: whole-string numbers, lists, levels and switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zk::render {

std::string Lower(std::string text);

// A whole-string integer: optional sign, decimal digits or 0x hex digits.
bool ParseInteger(const std::string& text, int64_t& value);
bool ParseInt32(const std::string& text, int32_t& value);

// Items between separators; a trailing separator gives a last empty item.
std::vector<std::string> SplitList(const std::string& text, char separator);

// A whole-string finite decimal number.
bool ParseNumber(const std::string& text, double& value);

// A level in dB: a decimal number with an optional "dB" after it.
bool ParseDecibels(std::string text, double& value);

// "on" or "off" (either case) as 1 or 0.
bool ParseOnOff(const std::string& text, int32_t& value);

}  // namespace zk::render
