#pragma once
/// The program's own logic: colours, banner, the two questions, loading every
/// line of the first file into the line table, and writing the framed copy.

#include <cstdint>

#include "console/console.h"
#include "console/prompted_input.h"
#include "files/files.h"
#include "runtime/answers.h"
#include "runtime/runtime.h"
#include "shared/string_store.h"

namespace zolf {

class MainSequence {
 public:
  MainSequence(Runtime& runtime, console::Console& console, Answers& input, files::Files& files,
               StringStore& store)
      : runtime_(runtime), console_(console), input_(input), files_(files), store_(store) {}

  /// Statements S1 to S21; returns only after the end step, S21, which ends
  /// the run.
  void run();

 private:
  /// S8 to S11, the loading loop; gives the line number it ends with.
  [[gnu::noinline]] int16_t loadLines();
  /// S17 and S18, the writing loop, for the lines 1 to lastLine.
  [[gnu::noinline]] void writeLines(int16_t lastLine);
  void check() { runtime_.statementCheck(); }
  void at(uint16_t offset) { runtime_.at(offset); }
  /// Makes a call and gives its result; the offset becomes the run's
  /// location only if the call ends by an exception. Only an error's report
  /// reads the location, after the exception has left the sequence, so this
  /// is the same as at() before the call, without a store on the way of a
  /// call that returns.
  template <typename Call>
  [[gnu::always_inline]] decltype(auto) located(uint16_t offset, Call&& call) {
    try {
      return call();
    } catch (...) {
      at(offset);
      throw;
    }
  }

  Runtime& runtime_;
  console::Console& console_;
  Answers& input_;
  files::Files& files_;
  StringStore& store_;
};

}  // namespace zolf
