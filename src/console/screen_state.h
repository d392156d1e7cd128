#pragma once
/// The model of the console screen: its size, the text window, the output
/// position, the attributes and the flags of the screen's life.

#include <cstdint>

namespace zolf::console {

struct ScreenState {
  int columns = 80;
  int rows = 25;
  int windowBottom = 24;  ///< the window is rows 1 to windowBottom
  int row = 1;            ///< the output position, from 1
  int column = 1;         ///< from 1; columns + 1 after the last column was written
  uint8_t textAttribute = 0x07;
  uint8_t fillAttribute = 0x07;
  int foreground = 7;
  int background = 0;
  int border = 0;
  bool keyLineShown = false;
  bool inUse = false;
  bool scrollPending = false;
  int outputColumn = 1;  ///< with standard output redirected: the column reached there
};

}  // namespace zolf::console
