#pragma once
/// Included by every double of this folder: they build only in targets that
/// link zolf_testing (the unit tests, the fuzz targets and the benchmarks), so
/// that the program itself can never be built on a stand-in.

#ifndef ZOLF_TEST_DOUBLES
#error "test doubles are for the targets that link zolf_testing only"
#endif
