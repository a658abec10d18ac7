# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# lld links the many test programs several times faster than the default
# linker; it is used when the compiler takes it.
option(MERROW_USE_LLD "Link with lld when the compiler takes it" ON)
if(MERROW_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld MERROW_HAS_LLD)
  if(MERROW_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

add_library(merrow_options INTERFACE)
target_compile_options(merrow_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
if(MERROW_WERROR)
  target_compile_options(merrow_options INTERFACE -Werror)
endif()

# Stored map, configuration and update values depend on each arithmetic step
# being rounded on its own: a fused multiply-add would change some of them.
# Every target of the project computes without contraction; a compiler that
# does not take the flag fails the configuration in CI (and with warnings
# as errors), and is warned about elsewhere.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-ffp-contract=off MERROW_HAS_FP_CONTRACT_OFF)
if(MERROW_HAS_FP_CONTRACT_OFF)
  target_compile_options(merrow_options INTERFACE -ffp-contract=off)
elseif(MERROW_WERROR OR DEFINED ENV{CI})
  message(FATAL_ERROR "The compiler does not take -ffp-contract=off: stored values could differ")
else()
  message(WARNING "The compiler does not take -ffp-contract=off: stored values could differ")
endif()

if(MERROW_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of GCC's "undefined" set: a real out of
  # the integer range converted without the rounding helpers fails the tests.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(MERROW_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT MERROW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MERROW_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzzing: every library gets libFuzzer's coverage instrumentation with
# ASan and UBSan, and only the fuzz targets are built (target merrow_fuzz).
if(MERROW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MERROW_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  if(NOT MERROW_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MERROW_FUZZ brings its own sanitizers: leave MERROW_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(merrow_fuzz)
endif()

# Precompiled headers: the test framework's and Qt's headers are parsed once
# per folder of tests and once per Qt library, instead of once per file
# (they are most of the compile time of a test or widget file). The test
# builds turn them on.
option(MERROW_PCH "Precompile the test framework's and Qt's headers" OFF)
set(MERROW_PCH_STD <algorithm> <array> <chrono> <cstdint> <functional> <map> <memory> <string> <vector>)
set(MERROW_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
set(MERROW_PCH_QT <QApplication> <QCheckBox> <QComboBox> <QDir> <QFile> <QFontMetrics> <QImage> <QLabel>
    <QLineEdit> <QMenu> <QMouseEvent> <QPainter> <QPushButton> <QSettings> <QString> <QTimer> <QWidget>)
set(MERROW_PCH_QT_TEST <QSignalSpy> <QTemporaryDir> <QTest>)

# Compiler options of the test files alone (the code under test keeps the
# build's own): the CI builds compile the test files without optimisation,
# which takes a third less time and checks just as much.
set(MERROW_TEST_FILE_OPTIONS "" CACHE STRING "Compiler options added to the test files")

# A library made of every .cpp file in the calling directory. QT runs moc.
#   merrow_library(NAME [QT] [LINK targets...])
function(merrow_library name)
  cmake_parse_arguments(ARG "QT" "" "LINK" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB _headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(_sources)
    add_library(${name} STATIC ${_sources} ${_headers})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC merrow_options ${ARG_LINK})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
      list(LENGTH _sources _count)
      if(MERROW_PCH AND _count GREATER 3)
        target_precompile_headers(${name} PRIVATE ${MERROW_PCH_STD} ${MERROW_PCH_QT})
      endif()
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE merrow_options ${ARG_LINK})
  endif()
endfunction()

# One test executable per *_test.cpp file in the calling directory, labelled
# with LABEL so that a configuration can run one group of tests. WIDGETS
# (implies QT) links the widget test main: an offscreen QApplication with a
# fixed style and font.
#   merrow_tests(LABEL label [QT] [WIDGETS] LINK targets...)
function(merrow_tests)
  cmake_parse_arguments(ARG "QT;WIDGETS" "LABEL" "LINK" ${ARGN})
  set(_main merrow_test_main)
  if(ARG_WIDGETS)
    set(ARG_QT ON)
    set(_main merrow_widget_test_main)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  # The folder's tests share one precompiled header, made by a target of
  # their own with the same settings (the compiler refuses a header made
  # with other ones).
  set(_pch_host "")
  list(LENGTH _tests _count)
  if(MERROW_PCH AND NOT MERROW_FUZZ AND _count GREATER 1)
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(MAKE_C_IDENTIFIER "pch_${_rel}" _pch_host)
    add_library(${_pch_host} OBJECT "${PROJECT_SOURCE_DIR}/tests/tools/pch_host.cpp")
    target_link_libraries(${_pch_host} PRIVATE ${ARG_LINK} ${_main} GTest::gmock)
    target_compile_options(${_pch_host} PRIVATE ${MERROW_TEST_FILE_OPTIONS})
    set(_headers ${MERROW_PCH_STD} ${MERROW_PCH_TEST})
    if(ARG_QT)
      list(APPEND _headers ${MERROW_PCH_QT})
    endif()
    if("Qt6::Test" IN_LIST ARG_LINK)
      list(APPEND _headers ${MERROW_PCH_QT_TEST})
    endif()
    target_precompile_headers(${_pch_host} PRIVATE ${_headers})
  endif()
  foreach(_file IN LISTS _tests)
    get_filename_component(_stem "${_file}" NAME_WE)
    set(_target "${ARG_LABEL}_${_stem}")
    add_executable(${_target} "${_file}")
    target_link_libraries(${_target} PRIVATE ${ARG_LINK} ${_main} GTest::gmock)
    target_compile_options(${_target} PRIVATE ${MERROW_TEST_FILE_OPTIONS})
    # The fuzz configuration declares the tests (other scripts refer to
    # them) but builds and registers only the fuzz targets.
    if(MERROW_FUZZ)
      set_target_properties(${_target} PROPERTIES EXCLUDE_FROM_ALL ON)
      continue()
    endif()
    if(ARG_QT)
      set_target_properties(${_target} PROPERTIES AUTOMOC ON)
    endif()
    if(_pch_host)
      target_precompile_headers(${_target} REUSE_FROM ${_pch_host})
    endif()
    # Files named *_slow_test.cpp hold multi-second tests: labelled slow too.
    # Discovered tests take one label each: list-valued properties do not
    # survive test discovery. Multi-second tests (*_slow_test.cpp) get
    # "<label>-slow", which `ctest -L <label>` still selects and
    # `ctest -LE slow` leaves out.
    set(_label "${ARG_LABEL}")
    if(_stem MATCHES "_slow_test$")
      set(_label "${ARG_LABEL}-slow")
    endif()
    gtest_discover_tests(${_target}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${_label}"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# A libFuzzer target: SOURCE defines LLVMFuzzerTestOneInput; CORPUS is its
# folder of seed inputs (kept in the source tree).
#   merrow_fuzz_target(NAME name SOURCE file LABEL label CORPUS dir LINK targets...)
# In the fuzz configuration (MERROW_FUZZ=ON) it is the fuzzer fuzz_<name>
# and the test fuzz_<name> (label "fuzz"), which fuzzes for
# MERROW_FUZZ_SECONDS from the seeds, new inputs going to the build tree.
# In every other build the seeds run once through the same entry point as
# the test <label>_<name>_seeds.
function(merrow_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;SOURCE;LABEL;CORPUS" "LINK" ${ARGN})
  if(MERROW_FUZZ)
    set(_target "fuzz_${ARG_NAME}")
    add_executable(${_target} "${ARG_SOURCE}")
    target_link_libraries(${_target} PRIVATE ${ARG_LINK} merrow_options)
    target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(merrow_fuzz ${_target})
    set(_work "${CMAKE_CURRENT_BINARY_DIR}/${_target}_corpus")
    file(MAKE_DIRECTORY "${_work}")
    add_test(NAME ${_target}
      COMMAND ${_target} -max_total_time=${MERROW_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 "-artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${_target}-"
              "${_work}" "${ARG_CORPUS}")
    set_tests_properties(${_target} PROPERTIES LABELS fuzz TIMEOUT 300)
  else()
    set(_target "${ARG_LABEL}_${ARG_NAME}_seeds")
    add_executable(${_target} "${ARG_SOURCE}" "${PROJECT_SOURCE_DIR}/tests/tools/fuzz_seed_test.cpp")
    target_link_libraries(${_target} PRIVATE ${ARG_LINK} merrow_test_main)
    target_compile_definitions(${_target} PRIVATE MERROW_FUZZ_CORPUS="${ARG_CORPUS}")
    gtest_discover_tests(${_target}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${ARG_NAME}."
      PROPERTIES LABELS "${ARG_LABEL}"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
