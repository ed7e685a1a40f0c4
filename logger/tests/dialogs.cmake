quelt_test(logger_dialog_tests LABEL logger
  SOURCES tests/project_dialog_test.cpp tests/setting1_dialog_test.cpp tests/setting2_dialog_test.cpp
  LIBS quelt_logger_program_test)

# The dialogs on screen, and the request to close while one is open (wx is
# reached directly to paste as the operator does, and to end a loop that such
# a request left running).
if(QUELT_BUILD_GUI AND TARGET quelt_ui_wx)
  quelt_test(logger_dialog_window_tests LABEL logger GUI WX
    SOURCES tests/dialogs_window_test.cpp
    LIBS quelt_logger_program_test quelt_ui_wx quelt_ui_test_display)
endif()
