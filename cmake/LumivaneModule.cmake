# lv_module(NAME DIR DEPS ... DEFINES ...)
# A static library from every .cpp in src/DIR; its tests are every .cpp in tests/DIR,
# built into one GoogleTest program per module.
set(LV_MODULES "" CACHE INTERNAL "")

# The standard library and JSON headers, precompiled once and reused by every module's
# library: parsing them was a large part of building each source. A target that owns the
# header only; a precompiled header needs the flags of its users (-pthread here).
set(lv_std_headers
  <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
  <span> <sstream> <string> <string_view> <thread> <utility> <vector>)

# A target that owns a precompiled header only, made once: an object library of an empty
# source, linked with LIBS for their include paths and flags, HEADERS precompiled.
function(lv_pch_target target comment)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  if(NOT LUMIVANE_PCH OR TARGET ${target})
    return()
  endif()
  set(anchor "${PROJECT_BINARY_DIR}/stubs/${target}.cpp")
  file(CONFIGURE OUTPUT "${anchor}" CONTENT "// ${comment}\n" @ONLY)
  add_library(${target} OBJECT "${anchor}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
endfunction()

function(lv_library_pch)
  lv_pch_target(lumivane_pch "The libraries' precompiled header."
    LIBS nlohmann_json::nlohmann_json HEADERS <nlohmann/json.hpp> ${lv_std_headers})
endfunction()

function(lv_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;DEFINES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
  if(NOT sources)
    # A module whose sources are still to come builds as an empty library. file(CONFIGURE)
    # writes the placeholder only when its content changes, so that configuring again
    # leaves it (and everything linked with it) untouched.
    set(stub "${PROJECT_BINARY_DIR}/stubs/${name}.cpp")
    file(CONFIGURE OUTPUT "${stub}" CONTENT "// ${name}: no sources yet.\n" @ONLY)
    set(sources "${stub}")
  endif()
  add_library(${name} STATIC ${sources})
  if(LUMIVANE_PCH)
    lv_library_pch()
    target_compile_options(${name} PRIVATE -pthread)
    target_precompile_headers(${name} REUSE_FROM lumivane_pch)
  endif()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  set(LV_MODULES ${LV_MODULES} "${name}|${dir}" CACHE INTERNAL "")
endfunction()

# The headers every test program parses (GoogleTest, GoogleMock, JSON and the standard
# library), precompiled once and reused by each test program: parsing them was a large part
# of building the suite. A target that owns the header only; its flags are those of the
# test programs (same warnings, sanitizers, -pthread), which a precompiled header needs.
function(lv_test_pch)
  lv_pch_target(lumivane_test_pch "The test programs' precompiled header."
    LIBS GTest::gtest GTest::gmock nlohmann_json::nlohmann_json
    HEADERS <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> ${lv_std_headers})
endfunction()

# A test program: the shared precompiled header, and the flags it was made with.
function(lv_test_program exe)
  if(LUMIVANE_PCH)
    lv_test_pch()
    target_compile_options(${exe} PRIVATE -pthread)
    target_precompile_headers(${exe} REUSE_FROM lumivane_test_pch)
  endif()
endfunction()

function(lv_add_module_tests)
  foreach(entry ${LV_MODULES})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    if(LUMIVANE_TEST_MODULES AND NOT name IN_LIST LUMIVANE_TEST_MODULES)
      continue()
    endif()
    file(GLOB tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
    if(NOT tests)
      continue()
    endif()
    set(exe test_${name})
    add_executable(${exe} ${tests})
    lv_test_program(${exe})
    if(LUMIVANE_SANITIZE_THREAD)
      target_sources(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/src/app/RaceSuppressions.cpp")
    endif()
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${exe} PRIVATE ${name} GTest::gtest GTest::gtest_main GTest::gmock)
    # The application's test programs start every test from the same process-wide state
    # (tests/support/ProcessState.h); the kit's know nothing of the application's singletons.
    if(NOT name MATCHES "^kit_" AND NOT name STREQUAL "app_shell")
      target_sources(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/ProcessState.cpp")
      target_link_libraries(${exe} PRIVATE info platform)
    endif()
    target_compile_definitions(${exe} PRIVATE
      LUMIVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
      LUMIVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # Tests never write into the user's own settings, state or pictures folders, nor into
    # the desktop's settings (GSettings keeps its values in memory).
    set(home "${PROJECT_BINARY_DIR}/test-home")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300
      ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_STATE_HOME=${home}/.local/state;XDG_PICTURES_DIR=${home}/Pictures;GSETTINGS_BACKEND=memory")
  endforeach()
endfunction()
