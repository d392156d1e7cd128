# The protections a distribution gives its binaries, on by default in the
# optimised builds (Release, RelWithDebInfo, MinSizeRel; not Debug, whose
# -O0 leaves _FORTIFY_SOURCE nothing to check, nor the sanitized or fuzz
# builds, which bring their own checks):
#   -fstack-protector-strong   a canary in every function with a local array
#                              or an address taken
#   -D_FORTIFY_SOURCE=2        bounds-checked forms of memcpy, read, ...
#                              where the size is known (needs optimisation)
#   -fstack-clash-protection   the stack grown a page at a time, each page
#                              touched, so that no frame jumps over the guard
#                              page, where the compiler has it
#   -fcf-protection            CET marking (IBT and shadow stack), where the
#                              compiler and the target have it
#   -Wl,-z,relro,-z,now        full RELRO: every symbol bound at start, the
#                              relocated data then read-only
#   PIE                        position-independent executable
# docs/hardening.md and docs/benchmarks.md have the check and the cost.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

option(ZOLF_HARDEN "Distribution hardening flags in the optimised builds" ON)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(ZOLF_HARDEN AND NOT ZOLF_SANITIZE AND NOT ZOLF_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  add_compile_options(-fstack-protector-strong)
  # A compiler that defines _FORTIFY_SOURCE itself (as some distributions'
  # do) would warn at a second definition.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  check_cxx_compiler_flag(-fstack-clash-protection ZOLF_HAVE_STACK_CLASH_PROTECTION)
  if(ZOLF_HAVE_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
  endif()
  check_cxx_compiler_flag(-fcf-protection ZOLF_HAVE_CF_PROTECTION)
  if(ZOLF_HAVE_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(ZOLF_HARDENED ON)
endif()
