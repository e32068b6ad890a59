// printf-style formatting and scanning in the C locale, whatever the process locale is: the
// accessibility interface's value texts are written and read with "." as decimal point.
#pragma once

#include <string>

namespace quillet {

std::string cFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// sscanf in the C locale; returns the number of fields read.
int cScan(const std::string& text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

}  // namespace quillet
