quelt_test(logger_graph_tests LABEL logger
  SOURCES tests/graph_view_test.cpp tests/graph_program_test.cpp tests/ftp_server_fixture.cpp
  LIBS quelt_logger_program_test)
