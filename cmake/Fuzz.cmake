# libFuzzer targets (fuzz/), built only with clang:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZOLF_FUZZ=ON -DBUILD_TESTING=OFF
# The whole library is then instrumented for coverage and built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
option(ZOLF_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)
if(ZOLF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "ZOLF_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++); the fuzz targets are not built")
  else()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
    add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endif()
