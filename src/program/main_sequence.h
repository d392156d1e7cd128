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
  /// The subscript of a line number: rounded to nearest, ties to even.
  static int16_t subscript(float lineNumber);
  void check() { runtime_.statementCheck(); }
  void at(uint16_t offset) { runtime_.at(offset); }

  Runtime& runtime_;
  console::Console& console_;
  Answers& input_;
  files::Files& files_;
  StringStore& store_;
};

}  // namespace zolf
