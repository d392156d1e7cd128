#pragma once
/// Memory taken at start and given back when an allocation fails, so that
/// the report of the failure and the closing of the files find room.

namespace zolf {

/// Takes the reserve and has every failed allocation give it back before
/// the failure is thrown; called first at start, before anything else is
/// made. False when even the reserve cannot be had: then nothing can be
/// relied on to allocate, not even the throwing of an error.
bool takeMemoryReserve();

/// Gives the reserve back (again: nothing).
void releaseMemoryReserve();

}  // namespace zolf
