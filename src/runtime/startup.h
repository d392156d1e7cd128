#pragma once
/// The program's entry: sets up the host, the screen and the run-time state,
/// runs the main sequence once and gives the return code of the road by which
/// the run ended.

namespace zolf {

int startUp();

}  // namespace zolf
