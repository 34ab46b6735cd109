# Small helpers so that each source folder describes itself in a few lines.

# morvella_library(NAME SOURCES a.cpp b.cpp LIBS other_lib ...)
function(morvella_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)  # headers only, so far
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} ${scope} ${ARG_LIBS})
endfunction()

# morvella_test(NAME SOURCES a_test.cpp LIBS lib ... [TIMEOUT seconds] [LABELS gui ...])
# One ctest per test program. The working directory is the project root, so tests find
# ../shared/testdata; MORVELLA_TESTDATA and MORVELLA_BUILD_DIR are also in the environment.
function(morvella_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "MORVELLA_TESTDATA=${MORVELLA_TESTDATA};MORVELLA_BUILD_DIR=${PROJECT_BINARY_DIR};MORVELLA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# morvella_embed(TARGET NAME SYMBOL FILES a.js ...)
# Compiles text files into the program: for each file a `std::string_view` named
# SYMBOL_<file stem> in namespace morvella::embedded, declared in <TARGET>_embedded.hpp.
function(morvella_embed target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded")
  set(header "${out_dir}/${target}_embedded.hpp")
  set(source "${out_dir}/${target}_embedded.cpp")
  set(inputs)
  foreach(f ${ARG_FILES})
    list(APPEND inputs "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
  endforeach()
  add_custom_command(OUTPUT "${header}" "${source}"
    COMMAND ${CMAKE_COMMAND} -DOUT_HEADER=${header} -DOUT_SOURCE=${source}
            "-DINPUTS=${inputs}" -P "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding files into ${target}" VERBATIM)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()

# morvella_e2e_test(NAME SCRIPT test.py [ARGS ...] [TWO_MONITORS] [PYTHON interpreter]
#                   TIMEOUT seconds LABELS gui ... [RUN_SERIAL] [SKIP_RETURN_CODE n]
#                   [SKIP_REGULAR_EXPRESSION text])
# A Python end-to-end test run as `SCRIPT BUILD_DIR ARGS...` on a private X display with a window
# manager (scripts/with-x), or on two monitors (scripts/with-two-monitors). The toolbox module
# e2e.py (src/support/testing) is on its PYTHONPATH.
function(morvella_e2e_test name)
  cmake_parse_arguments(ARG "TWO_MONITORS;RUN_SERIAL"
    "SCRIPT;PYTHON;TIMEOUT;SKIP_RETURN_CODE;SKIP_REGULAR_EXPRESSION" "ARGS;LABELS" ${ARGN})
  if(NOT ARG_PYTHON)
    set(ARG_PYTHON python3)
  endif()
  set(environment "PYTHONPATH=${PROJECT_SOURCE_DIR}/src/support/testing")
  if(ARG_TWO_MONITORS)
    set(display "${PROJECT_SOURCE_DIR}/scripts/with-two-monitors")
  else()
    set(display "${PROJECT_SOURCE_DIR}/scripts/with-x")
    list(APPEND environment "MORVELLA_OWN_X=1")
  endif()
  add_test(NAME ${name}
    COMMAND "${display}" ${ARG_PYTHON} "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SCRIPT}"
            "${PROJECT_BINARY_DIR}" ${ARG_ARGS}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
    ENVIRONMENT "${environment}" RUN_SERIAL ${ARG_RUN_SERIAL})
  if(DEFINED ARG_SKIP_RETURN_CODE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  endif()
  if(ARG_SKIP_REGULAR_EXPRESSION)
    set_tests_properties(${name} PROPERTIES
      SKIP_REGULAR_EXPRESSION "${ARG_SKIP_REGULAR_EXPRESSION}")
  endif()
endfunction()
