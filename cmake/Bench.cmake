# Benchmarks (bench/), not tests: bench/run.py configures its own optimised
# build with -DZOLF_BENCH=ON and runs them.
option(ZOLF_BENCH "Build the benchmarks of bench/" OFF)
if(ZOLF_BENCH)
  add_subdirectory(${CMAKE_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)
endif()
