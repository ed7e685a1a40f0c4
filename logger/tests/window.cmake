if(QUELT_BUILD_GUI AND TARGET Tessalog3)
  quelt_test(logger_window_tests LABEL logger GUI
    SOURCES tests/program_window_test.cpp
    LIBS quelt_logger_program_test quelt_ui_test_display)
  target_compile_definitions(logger_window_tests PRIVATE TESSALOG3_PROGRAM="$<TARGET_FILE:Tessalog3>")
  add_dependencies(logger_window_tests Tessalog3)
endif()

# The main window's template on the wx backend: texts whole, controls sized.
if(QUELT_BUILD_GUI AND TARGET quelt_ui_wx)
  quelt_test(logger_main_window_wx_tests LABEL logger GUI WX
    SOURCES tests/main_window_wx_test.cpp
    LIBS quelt_logger_app quelt_ui_wx quelt_ui_test_display)
endif()
