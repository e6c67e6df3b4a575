# The renderer inlines the C library's float atan2 (renderer/ArcTangent.h)
# only where this library's atan2f gives the inlined routine's bits on every
# probe of renderer/ArcTangentProbe.h, run here at configure time. A cross
# build cannot run the probe and keeps the library's call. Wherever the probe
# ran, VANTOREL_INLINE_ATAN2 is defined for every target: 1 inlined, 0 not.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Arc tangent: the C library's atan2f (cross build, not probed)")
  return()
endif()
try_run(_atan2_run _atan2_compiled
  ${CMAKE_BINARY_DIR}/CMakeFiles/arctangent_probe
  ${CMAKE_CURRENT_LIST_DIR}/ArcTangentProbe.cpp
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/renderer"
  COMPILE_DEFINITIONS -fno-fast-math -ffp-contract=off
  CXX_STANDARD 17
  CXX_STANDARD_REQUIRED ON
  COMPILE_OUTPUT_VARIABLE _atan2_compile_output
  RUN_OUTPUT_VARIABLE _atan2_run_output)
if(_atan2_compiled AND _atan2_run EQUAL 0)
  add_compile_definitions(VANTOREL_INLINE_ATAN2=1)
  message(STATUS "Arc tangent: inlined (the C library's atan2f agrees on every probe)")
else()
  add_compile_definitions(VANTOREL_INLINE_ATAN2=0)
  if(NOT _atan2_compiled)
    set(_atan2_run_output "the probe did not build")
  endif()
  message(STATUS "Arc tangent: the C library's atan2f (${_atan2_run_output})")
endif()
