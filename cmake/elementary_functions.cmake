# The elementary functions of the numerics (exp, log, pow, log10, erfc, sin,
# cos, lgamma and the few others the fit calls) come from musl's C library in
# every build: the programs, the Python module and the tests link these
# members of Debian's musl-dev ahead of the system's libm, and the web page's
# Emscripten C library is musl itself.  So every build computes the same
# doubles to the last bit, whatever the machine's libm and whichever variant
# of it the processor selects at run time, and the web page's JSON results
# are byte-identical to the programs'.
set(TORRENTA_MUSL_MEMBERS
  exp exp_data log log_data pow pow_data log10 log1p expm1 erf
  sin cos sincos __sin __cos __rem_pio2 __rem_pio2_large
  sinh cosh __expo2 asinh asin acos lgamma_r logf logf_data
  fabs floor scalbn sqrt
  __math_oflow __math_uflow __math_xflow __math_invalid __math_divzero
  __math_oflowf __math_uflowf __math_xflowf __math_invalidf __math_divzerof)

string(REPLACE "-gnu" "-musl" musl_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
find_file(TORRENTA_MUSL_LIBC libc.a
          PATHS /usr/lib/${musl_arch} /usr/lib/musl/lib /usr/local/musl/lib NO_DEFAULT_PATH)
if(NOT TORRENTA_MUSL_LIBC)
  message(FATAL_ERROR "musl's C library not found (/usr/lib/${musl_arch}/libc.a): apt-get install musl-dev, "
                      "or set TORRENTA_MUSL_LIBC to its libc.a")
endif()
find_program(TORRENTA_AR NAMES ${CMAKE_AR} ar REQUIRED)

# The members as position-independent objects (.lo), so that the Python
# module can hold them too, in a library of their own.
set(musl_dir ${CMAKE_BINARY_DIR}/elementary)
set(musl_objects)
foreach(m ${TORRENTA_MUSL_MEMBERS})
  list(APPEND musl_objects ${m}.lo)
endforeach()
set(TORRENTA_ELEMENTARY_LIB ${musl_dir}/libtorrenta_elementary.a)
add_custom_command(OUTPUT ${TORRENTA_ELEMENTARY_LIB}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${musl_dir}/members
  COMMAND ${CMAKE_COMMAND} -E make_directory ${musl_dir}/members
  COMMAND ${CMAKE_COMMAND} -E chdir ${musl_dir}/members ${TORRENTA_AR} x ${TORRENTA_MUSL_LIBC} ${musl_objects}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TORRENTA_ELEMENTARY_LIB}
  COMMAND ${CMAKE_COMMAND} -E chdir ${musl_dir}/members ${TORRENTA_AR} rcs ${TORRENTA_ELEMENTARY_LIB} ${musl_objects}
  DEPENDS ${TORRENTA_MUSL_LIBC}
  COMMENT "Taking the elementary functions from musl's C library"
  VERBATIM)
add_custom_target(torrenta_elementary_members DEPENDS ${TORRENTA_ELEMENTARY_LIB})
add_library(torrenta_elementary STATIC IMPORTED GLOBAL)
set_target_properties(torrenta_elementary PROPERTIES IMPORTED_LOCATION ${TORRENTA_ELEMENTARY_LIB})
add_dependencies(torrenta_elementary torrenta_elementary_members)
