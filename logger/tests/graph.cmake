quelt_test(logger_graph_tests LABEL logger
  SOURCES tests/graph_view_test.cpp
  LIBS quelt_logger_program_test)
