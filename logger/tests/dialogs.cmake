quelt_test(logger_dialog_tests LABEL logger
  SOURCES tests/project_dialog_test.cpp tests/setting1_dialog_test.cpp tests/setting2_dialog_test.cpp
  LIBS quelt_logger_program_test)
