# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_library(merrow_options INTERFACE)
target_compile_options(merrow_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
if(MERROW_WERROR)
  target_compile_options(merrow_options INTERFACE -Werror)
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
  foreach(_file IN LISTS _tests)
    get_filename_component(_stem "${_file}" NAME_WE)
    set(_target "${ARG_LABEL}_${_stem}")
    add_executable(${_target} "${_file}")
    target_link_libraries(${_target} PRIVATE ${ARG_LINK} ${_main} GTest::gmock)
    if(ARG_QT)
      set_target_properties(${_target} PROPERTIES AUTOMOC ON)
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
