quelt_test(logger_graph_tests LABEL logger
  SOURCES tests/graph_view_test.cpp tests/graph_program_test.cpp tests/ftp_server_fixture.cpp
  LIBS quelt_logger_program_test)

# The program's window measuring a simulated unit, pictured on Xvfb.
if(QUELT_BUILD_GUI AND TARGET Tessalog3)
  quelt_test(logger_graph_window_tests LABEL logger GUI WX
    SOURCES tests/graph_window_test.cpp
    LIBS quelt_logger_core quelt3 quelt_simulator quelt_ui quelt_ui_test_display)
  target_compile_definitions(logger_graph_window_tests PRIVATE TESSALOG3_PROGRAM="$<TARGET_FILE:Tessalog3>")
  add_dependencies(logger_graph_window_tests Tessalog3)
endif()
