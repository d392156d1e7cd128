#pragma once
/// The escape sequences that undo what the screen set on the terminal,
/// written once: the screen's hand-back sends them at the end of its last
/// batch, and the terminal device's restore (on the exit paths that cannot
/// unwind) sends them at once.

namespace zolf::host::resets {

/// The whole screen scrolls again; the cursor goes home.
inline constexpr char kScrollRegion[] = "\033[r";
/// The cursor kept (DECSC) and put back (DECRC) across a reset that homes it.
inline constexpr char kKeepCursor[] = "\0337";
inline constexpr char kPutCursorBack[] = "\0338";
/// The attributes of the text back to the terminal's default.
inline constexpr char kAttributes[] = "\033[0m";
/// The cursor style back to the terminal's default (DECSCUSR 0).
inline constexpr char kCursorStyle[] = "\033[0 q";
/// The cursor shown.
inline constexpr char kCursorShown[] = "\033[?25h";

}  // namespace zolf::host::resets
