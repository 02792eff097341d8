# vntl_library(NAME SOURCES ... DEPS ...): one static library per module,
# target vntl_<NAME>, include root src/ so headers read "common/error.h".
function(vntl_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vntl_${name} STATIC ${ARG_SOURCES})
  target_include_directories(vntl_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/src)
  target_link_libraries(vntl_${name} PUBLIC ${ARG_DEPS})
endfunction()

# vntl_quick_test_units(OUT NAME SOURCES...): a quick test build compiles a
# test program as a few units, each including up to eight of its sources.
# The units name their sources relative to src/, found through the include
# path (which ccache rewrites relative to the checkout), where CMake's own
# unity files name them absolutely: a second checkout then compiles the
# same bytes and hits the compiler cache.
function(vntl_quick_test_units out name)
  set(units)
  list(LENGTH ARGN n)
  set(i 0)
  while(i LESS n)
    math(EXPR end "${i} + 8")
    set(body "")
    while(i LESS end AND i LESS n)
      list(GET ARGN ${i} source)
      get_filename_component(path ${source} ABSOLUTE)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${path})
      if(rel MATCHES "^[.][.]/")
        message(FATAL_ERROR "test source ${source} of ${name} is outside src/")
      endif()
      string(APPEND body "#include \"${rel}\"\n")
      math(EXPR i "${i} + 1")
    endwhile()
    list(LENGTH units index)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_units/unit_${index}.cc)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${body}")
    list(APPEND units ${unit})
  endwhile()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# vntl_test(NAME SOURCES ... DEPS ... [THREADED] [COST SECONDS]): one
# GoogleTest binary per module; each test case runs as its own process under
# ctest. THREADED tests also run in the ThreadSanitizer build (target
# threaded_tests, label threaded). COST is about the seconds its longest
# test takes under the sanitizers: ctest starts the costliest tests first,
# and a fresh build tree has no timings of its own yet, so without it a
# minute-long test could start last and leave the other cores idle.
function(vntl_test name)
  cmake_parse_arguments(ARG "THREADED" "COST" "SOURCES;DEPS" ${ARGN})
  if(VNTL_QUICK_TESTS)
    vntl_quick_test_units(units ${name} ${ARG_SOURCES})
    add_executable(${name} ${units})
    target_compile_options(${name} PRIVATE -O0)
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  set(labels unit)
  set_property(GLOBAL APPEND PROPERTY VNTL_TESTS ${name})
  if(ARG_THREADED)
    set(labels threaded)
    set_property(GLOBAL APPEND PROPERTY VNTL_THREADED_TESTS ${name})
  endif()
  set(properties LABELS ${labels})
  if(ARG_COST)
    list(APPEND properties COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# Called once after every module: target tests builds every test program
# (and what they start), target threaded_tests only the threaded ones; the
# sanitizer builds compile no more than those.
function(vntl_finish_test_targets)
  get_property(all GLOBAL PROPERTY VNTL_TESTS)
  get_property(threaded GLOBAL PROPERTY VNTL_THREADED_TESTS)
  add_custom_target(tests)
  add_custom_target(threaded_tests)
  if(all)
    add_dependencies(tests ${all})
  endif()
  if(threaded)
    add_dependencies(threaded_tests ${threaded})
  endif()
endfunction()

# Tests name the programs and source files they need relative to the build
# tree's root, never absolutely: an absolute path in a compile definition
# differs between two checkouts, so a second checkout would miss the compiler
# cache for the whole test program. testing/build_tree.h turns such a path
# back into one a test can open.
#
# vntl_program_path(OUT TARGET): TARGET's file relative to the build root.
# VNTL_SOURCE_FROM_BUILD: the source root relative to the build root.
function(vntl_program_path out target)
  set(${out} "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${CMAKE_BINARY_DIR}>" PARENT_SCOPE)
endfunction()
file(RELATIVE_PATH VNTL_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "(.)/$" "\\1" VNTL_SOURCE_FROM_BUILD "${VNTL_SOURCE_FROM_BUILD}")

# vntl_executable(NAME SOURCES ... DEPS ...): a program of the product. After
# linking, the build stamps the file's own SHA-256 digest into it; the
# program's self-check compares that digest with its file at start.
function(vntl_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vntl_selfcheck)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND stamp_digest $<TARGET_FILE:${name}>
    VERBATIM)
endfunction()
