if(QUELT_BUILD_GUI AND TARGET Tessalog3)
  quelt_test(logger_window_tests LABEL logger GUI
    SOURCES tests/program_window_test.cpp
    LIBS quelt_logger_program_test quelt_ui_test_display)
  target_compile_definitions(logger_window_tests PRIVATE TESSALOG3_PROGRAM="$<TARGET_FILE:Tessalog3>")
  add_dependencies(logger_window_tests Tessalog3)
endif()
