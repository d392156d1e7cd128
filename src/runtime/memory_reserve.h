#pragma once
/// Memory taken at start and given back when an allocation fails, so that
/// the report of the failure and the closing of the files find room.

namespace zolf {

/// Takes the reserve; called first at start, before anything else is made.
/// A reserve that cannot be had is done without.
void takeMemoryReserve();

/// Gives the reserve back (again: nothing).
void releaseMemoryReserve();

}  // namespace zolf
