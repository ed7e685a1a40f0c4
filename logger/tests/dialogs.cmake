quelt_test(logger_dialog_tests LABEL logger
  SOURCES tests/project_dialog_test.cpp tests/setting1_dialog_test.cpp tests/setting2_dialog_test.cpp
  LIBS quelt_logger_program_test)

# The dialogs on screen, and the request to close while one is open (wx is
# reached directly only to end a loop that such a request left running).
if(QUELT_BUILD_GUI AND TARGET quelt_ui_wx)
  find_package(wxWidgets REQUIRED COMPONENTS core base)
  quelt_test(logger_dialog_window_tests LABEL logger GUI
    SOURCES tests/dialogs_window_test.cpp
    LIBS quelt_logger_program_test quelt_ui_wx quelt_ui_test_display ${wxWidgets_LIBRARIES})
  target_include_directories(logger_dialog_window_tests PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(logger_dialog_window_tests PRIVATE ${wxWidgets_DEFINITIONS})
  target_compile_options(logger_dialog_window_tests PRIVATE ${wxWidgets_CXX_FLAGS})
endif()
