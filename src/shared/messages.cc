/*
 * Turns 16-bit codes into fixed texts by scanning one constant table from the top. Both public
 * functions go through the same private lookup, so the test for an entry and the fetching of its
 * text cannot disagree. The table is never written, so calls may come in any order and a code
 * gives the same answer throughout the run.
 */
#include "shared/messages.h"

namespace zolf {
namespace {

// The text is a view of a string literal, which lives as long as the program, so callers may keep
// it without copying.
struct Entry {
  uint16_t id;
  std::string_view text;
};

// In table order; the first equal identifier wins.
constexpr Entry kMessages[] = {
    {0x1002, "Syntax error"},
    {0x1003, "RETURN without GOSUB"},
    {0x1004, "Out of DATA"},
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x1009, "Subscript out of range"},
    {0x100A, "Duplicate definition"},
    {0x100B, "Division by zero"},
    {0x100D, "Type mismatch"},
    {0x100E, "Out of string space"},
    {0x1010, "String formula too complex"},
    {0x1013, "No RESUME"},
    {0x1014, "RESUME without error"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1028, "Variable required"},
    {0x1032, "FIELD overflow"},
    {0x1033, "Internal error"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1038, "FIELD statement active"},
    {0x1039, "Device I/O error"},
    {0x103A, "File already exists"},
    {0x103B, "Bad record length"},
    {0x103D, "Disk full"},
    {0x103E, "Input past end of file"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1045, "Communication-buffer overflow"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x1049, "Feature unavailable"},
    {0x104A, "Rename across disks"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x1050, "Feature removed"},
    {0x10FF, "Unprintable error"},
    {0x8000, "Redo from start"},
    {0x8001, "Bytes free"},
    {0x8006, "Random-number seed (-32768 to 32767)"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x8009, " of "},
    {0x800A, "line "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9000, "String space corrupt"},
    {0x9007, "Out of stack space"},
    {0x9400, "No line number in "},
    {0x9801, "Error during run-time initialization"},
    {0x9802, "Out of memory"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
    {0x9A00, "R6000\r\n- stack overflow\r\n"},
    {0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    {0x9A03, "R6003\r\n- integer divide by 0\r\n"},
    {0x9A04, "R6004\r\n- DOS 2.10 or later required"},
    {0x9A08, "R6008\r\n- not enough space for arguments\r\n"},
    {0x9A09, "R6009\r\n- not enough space for environment\r\n"},
    {0x9A0C, "R6012\r\n- illegal near pointer use\r\n"},
    {0x9A0D, "R6013\r\n- illegal far pointer use\r\n"},
    {0x9A0E, "R6014\r\n- control-BREAK encountered\r\n"},
    {0x9A0F, "R6015\r\n- unexpected interrupt\r\n"},
    {0x9AFF, "\r\nrun-time error "},
};

/// A numbered error (below 100h) has its text under 1000h + its number.
constexpr uint16_t kFirstUnnumbered = 0x100;
constexpr uint16_t kNumberedTexts = 0x1000;

// A small code is moved into the table's numbering before the scan: 61 is 3Dh, becomes 103Dh and
// finds "Disk full", while 9000h is looked up as it is. The result points into the table, or is
// null when no identifier matches.
const Entry* find(uint16_t code) {
  const uint16_t id = code < kFirstUnnumbered ? static_cast<uint16_t>(kNumberedTexts + code) : code;
  for (const Entry& e : kMessages)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

// Tells a code's own text from the fallback, which messageText returns without any sign: code 1
// becomes 1001h, has no entry and gives false here.
bool hasMessage(uint16_t code) { return find(code) != nullptr; }

std::string_view messageText(uint16_t code) {
  const Entry* e = find(code);
  // The second lookup's result is used without a null test, so the 10FFh entry must stay in the
  // table.
  return e ? e->text : find(msg::kUnprintable)->text;
}

}  // namespace zolf
