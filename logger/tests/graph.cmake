quelt_test(logger_graph_tests LABEL logger
  SOURCES tests/graph_view_test.cpp tests/graph_program_test.cpp tests/ftp_server_fixture.cpp
  LIBS quelt_logger_program_test)

# The program's window measuring a simulated unit, pictured on Xvfb.
if(QUELT_BUILD_GUI AND TARGET Tessalog3)
  find_package(wxWidgets REQUIRED COMPONENTS core base)
  quelt_test(logger_graph_window_tests LABEL logger GUI
    SOURCES tests/graph_window_test.cpp
    LIBS quelt_logger_core quelt3 quelt_simulator quelt_ui quelt_ui_test_display ${wxWidgets_LIBRARIES})
  target_include_directories(logger_graph_window_tests PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(logger_graph_window_tests PRIVATE ${wxWidgets_DEFINITIONS}
    TESSALOG3_PROGRAM="$<TARGET_FILE:Tessalog3>")
  target_compile_options(logger_graph_window_tests PRIVATE ${wxWidgets_CXX_FLAGS})
  add_dependencies(logger_graph_window_tests Tessalog3)
endif()
