# Small helpers so every component is declared the same way.

# quelt_library(<target> OUTPUT_NAME <name> EXPORTS <list files...>
#               SOURCES ... [LIBS ...] [PUBLIC_LIBS ...])
# A shared library lib<name>.so whose only exported names are those listed in
# the EXPORTS files (one name per line; they become the linker version script).
# The sources are compiled once into the object library <target>_obj, which
# the component's tests link directly so they can reach internal classes.
# Compiled without floating-point contraction or fast-math so results match
# the written arithmetic.
function(quelt_library target)
  cmake_parse_arguments(Q "" "OUTPUT_NAME" "SOURCES;LIBS;PUBLIC_LIBS;EXPORTS" ${ARGN})
  add_library(${target}_obj OBJECT ${Q_SOURCES})
  set_target_properties(${target}_obj PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target}_obj PRIVATE -ffp-contract=off -fno-fast-math)
  target_include_directories(${target}_obj
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target}_obj PUBLIC ${Q_PUBLIC_LIBS} ${Q_LIBS})

  add_library(${target} SHARED $<TARGET_OBJECTS:${target}_obj>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${Q_OUTPUT_NAME})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE ${Q_LIBS} PUBLIC ${Q_PUBLIC_LIBS})

  set(map_text "{\n  global:\n")
  foreach(list_file IN LISTS Q_EXPORTS)
    get_filename_component(list_file ${list_file} ABSOLUTE)
    file(STRINGS ${list_file} names REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
    foreach(name IN LISTS names)
      string(APPEND map_text "    ${name};\n")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  endforeach()
  string(APPEND map_text "  local:\n    *;\n};\n")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${Q_OUTPUT_NAME}.map)
  file(GENERATE OUTPUT ${map} CONTENT "${map_text}")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" "-Wl,--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# quelt_test(<target> LABEL <component> SOURCES ... [LIBS ...] [GUI] [WX])
# A GoogleTest program; each test case becomes one CTest test carrying the
# component's label and "unit", or "gui" for window tests (the sanitizer run
# takes only "unit"). Tests run in parallel processes: each must use its own
# temporary folder and ports.
function(quelt_test target)
  cmake_parse_arguments(Q "GUI;WX" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${Q_SOURCES})
  target_link_libraries(${target} PRIVATE ${Q_LIBS} quelt_test_support
    GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(Q_WX)
    # A window test that reaches into wx itself (to act as the operator or
    # to end a loop) takes wx's flags; the programs' code never does.
    find_package(wxWidgets REQUIRED COMPONENTS core base)
    target_include_directories(${target} PRIVATE ${wxWidgets_INCLUDE_DIRS})
    target_compile_definitions(${target} PRIVATE ${wxWidgets_DEFINITIONS})
    target_compile_options(${target} PRIVATE ${wxWidgets_CXX_FLAGS})
    target_link_libraries(${target} PRIVATE ${wxWidgets_LIBRARIES})
  endif()
  target_compile_definitions(${target} PRIVATE
    QUELT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUELT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(labels ${Q_LABEL})
  if(Q_GUI)
    list(APPEND labels gui)
  else()
    list(APPEND labels unit)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
  # A list passed through PROPERTIES reaches set_tests_properties split, so
  # only the first label would stick (and "unit" would select nothing); set
  # the labels from a script that runs after the discovered tests are known.
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${label_file}
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()

# quelt_bench(<target> SOURCES ... [LIBS ...])
function(quelt_bench target)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${Q_SOURCES})
  target_link_libraries(${target} PRIVATE ${Q_LIBS} quelt_bench_support quelt_test_support
    benchmark::benchmark Threads::Threads)
endfunction()
