#pragma once
/// The read-only message table: every text the program shows, each under a
/// 16-bit identifier, looked up by one rule.

#include <cstdint>
#include <string_view>

namespace zolf {

/// Identifiers of the report pieces and dialogue texts.
namespace msg {
constexpr uint16_t kRedoFromStart = 0x8000;
constexpr uint16_t kHitAnyKey = 0x8007;
constexpr uint16_t kIn = 0x8008;
constexpr uint16_t kOf = 0x8009;
constexpr uint16_t kLine = 0x800A;
constexpr uint16_t kModule = 0x800B;
constexpr uint16_t kAtAddress = 0x800C;
constexpr uint16_t kBreak = 0x800D;
constexpr uint16_t kNoLineNumber = 0x9400;
constexpr uint16_t kRunTimeError = 0x9AFF;
constexpr uint16_t kUnprintable = 0x10FF;
}  // namespace msg

/// The text of a code: a numbered error n (below 100h) is found under
/// 1000h + n, every other code under itself; a code without an entry gives
/// "Unprintable error".
std::string_view messageText(uint16_t code);

/// Whether the table holds an entry for the code (by the same rule).
bool hasMessage(uint16_t code);

}  // namespace zolf
