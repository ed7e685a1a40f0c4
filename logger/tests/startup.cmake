quelt_test(logger_startup_tests LABEL logger
  SOURCES tests/startup_test.cpp tests/main_window_test.cpp tests/exit_test.cpp
  LIBS quelt_logger_program_test)
