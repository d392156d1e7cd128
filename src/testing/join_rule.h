#pragma once
/// For tests and fuzz targets: the room that reading one line takes in the
/// string store, made by the join rule itself on a store of its own. A line
/// shorter than a piece is one temporary of its length, stored; a longer one
/// takes, piece by piece, a temporary of everything gathered so far, made
/// before the former one is released, then one more of its exact length
/// before the last is released, and that one is stored.

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/files.h"
#include "program/string_store.h"
#include "testing/doubles_only.h"

namespace zolf {

inline void replayLineRoom(StringStore& s, Owner slot, size_t length) {
  constexpr size_t kPiece = files::kLinePiece;
  if (length < kPiece) {
    s.store(slot, s.newTemporary(std::string(length, 'q')));
    return;
  }
  Owner gathered = 0;
  const auto join = [&](size_t joined) {
    const Owner longer = s.newTemporary(static_cast<uint16_t>(joined));
    if (gathered) s.release(gathered);
    gathered = longer;
  };
  for (size_t joined = kPiece; joined <= length; joined += kPiece) join(joined);
  if (length % kPiece != 0) join(length);
  const Owner line = s.newTemporary(static_cast<uint16_t>(length));
  s.release(gathered);
  s.store(slot, line);
}

}  // namespace zolf
