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
