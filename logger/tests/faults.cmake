# Faults of the process and the disk: saves killed at random, a full disk
# while recording (needs root for its tmpfs, else skipped), SIGTERM to the
# real program while it measures, during start-up, with a dialog or the
# Exit question open, and with a sound playing and the outside programs
# running, ring-buffer units killed and revived around Stop and Start, and
# each card's trend line read back from the screen in ring-buffer mode, and
# the files and uploads of a card after a Stop cut short (needs Xvfb; the
# clicks need the X test extension).
quelt_test(logger_fault_tests LABEL logger
  SOURCES tests/fault_save_test.cpp tests/fault_disk_test.cpp
  LIBS quelt_logger_program_test)
if(QUELT_BUILD_GUI AND TARGET Tessalog3)
  quelt_test(logger_fault_window_tests LABEL logger GUI
    SOURCES tests/fault_sigterm_test.cpp tests/fault_ring_units_test.cpp tests/fault_ring_trend_test.cpp
      tests/fault_ring_files_test.cpp tests/fault_settings_test.cpp tests/ftp_server_fixture.cpp
    LIBS quelt_logger_program_test quelt_ui_test_display)
  target_compile_definitions(logger_fault_window_tests PRIVATE TESSALOG3_PROGRAM="$<TARGET_FILE:Tessalog3>"
    QUELT_SEISRECV="$<TARGET_FILE:seisrecv>" QUELT_SMTP_MODULE="$<TARGET_FILE:QueltSmtpModule>")
  add_dependencies(logger_fault_window_tests Tessalog3 seisrecv QueltSmtpModule)
  # Clicks on the program's window come through the X server's test extension.
  find_package(X11)
  if(X11_FOUND AND X11_Xtst_FOUND)
    target_link_libraries(logger_fault_window_tests PRIVATE X11::X11 X11::Xtst)
    target_compile_definitions(logger_fault_window_tests PRIVATE QUELT_HAVE_XTEST)
  endif()
endif()
