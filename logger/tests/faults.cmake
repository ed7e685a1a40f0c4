# Faults of the process and the disk: saves killed at random, a full disk
# while recording (needs root for its tmpfs, else skipped), SIGTERM to the
# real program while it measures (needs Xvfb).
quelt_test(logger_fault_tests LABEL logger
  SOURCES tests/fault_save_test.cpp tests/fault_disk_test.cpp
  LIBS quelt_logger_program_test)
if(QUELT_BUILD_GUI AND TARGET Tessalog3)
  quelt_test(logger_fault_window_tests LABEL logger GUI
    SOURCES tests/fault_sigterm_test.cpp
    LIBS quelt_logger_program_test quelt_ui_test_display)
  target_compile_definitions(logger_fault_window_tests PRIVATE TESSALOG3_PROGRAM="$<TARGET_FILE:Tessalog3>")
  add_dependencies(logger_fault_window_tests Tessalog3)
endif()
