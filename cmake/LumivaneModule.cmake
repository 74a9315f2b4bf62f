# lv_module(NAME DIR DEPS ... DEFINES ...)
# A static library from every .cpp in src/DIR; its tests are every .cpp in tests/DIR,
# built into one GoogleTest program per module.
set(LV_MODULES "" CACHE INTERNAL "")

function(lv_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;DEFINES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
  if(NOT sources)
    # A module whose sources are still to come builds as an empty library.
    set(stub "${PROJECT_BINARY_DIR}/stubs/${name}.cpp")
    file(WRITE "${stub}" "")
    set(sources "${stub}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  set(LV_MODULES ${LV_MODULES} "${name}|${dir}" CACHE INTERNAL "")
endfunction()

function(lv_add_module_tests)
  foreach(entry ${LV_MODULES})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    file(GLOB tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
    if(NOT tests)
      continue()
    endif()
    set(exe test_${name})
    add_executable(${exe} ${tests})
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${exe} PRIVATE ${name} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE
      LUMIVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
      LUMIVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # Tests never write into the user's own settings, state or pictures folders.
    set(home "${PROJECT_BINARY_DIR}/test-home")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300
      ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_STATE_HOME=${home}/.local/state;XDG_PICTURES_DIR=${home}/Pictures")
  endforeach()
endfunction()
