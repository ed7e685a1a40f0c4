# Small helpers so every component is declared the same way.

# quelt_library(<target> OUTPUT_NAME <name> EXPORTS <map> SOURCES ... [LIBS ...])
# A shared library whose only exported names are those of its version script.
# Compiled without floating-point contraction so results match the written
# arithmetic on every machine.
function(quelt_library target)
  cmake_parse_arguments(Q "" "OUTPUT_NAME;EXPORTS" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${target} SHARED ${Q_SOURCES})
  if(Q_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${Q_OUTPUT_NAME})
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  if(Q_EXPORTS)
    set(map ${CMAKE_CURRENT_SOURCE_DIR}/${Q_EXPORTS})
    target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" "-Wl,--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE ${Q_LIBS} PUBLIC ${Q_PUBLIC_LIBS})
endfunction()

# quelt_test(<target> LABEL <component> SOURCES ... [LIBS ...] [GUI])
# A GoogleTest program; each test case becomes one CTest test carrying the
# component's label. GUI tests also carry the label "gui" (the sanitizer run
# leaves them out).
function(quelt_test target)
  cmake_parse_arguments(Q "GUI" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${Q_SOURCES})
  target_link_libraries(${target} PRIVATE ${Q_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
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
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# quelt_bench(<target> SOURCES ... [LIBS ...])
function(quelt_bench target)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${Q_SOURCES})
  target_link_libraries(${target} PRIVATE ${Q_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
