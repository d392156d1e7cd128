#pragma once
/// The bytes of an error report: the message, the line part, the module name
/// and the location of the failing call, in one fixed form.

#include <cstdint>
#include <string>

namespace zolf {

/// The segment printed in every report: the program's code has no load
/// segment on this host, so one fixed value stands for it.
constexpr uint16_t kCodeSegment = 0x1000;

/// The module name field, 8 bytes padded with blanks.
constexpr char kModuleName[] = "ZOLF    ";

/// The report of a code raised from the call at offset, as written to
/// standard output (leading and trailing CR LF included).
std::string reportBytes(uint16_t code, uint16_t offset);

/// The same report as one line, for a log or standard error: without its
/// leading and trailing line ends, and a line end within it (a low-level
/// fatal condition has one) made a blank.
std::string reportLine(uint16_t code, uint16_t offset);

/// The text of a low-level fatal condition (group 9Ah).
std::string fatalConditionBytes(uint16_t code);

}  // namespace zolf
