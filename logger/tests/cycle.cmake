quelt_test(logger_cycle_tests LABEL logger
  SOURCES tests/acquisition_test.cpp tests/recording_test.cpp tests/start_stop_test.cpp tests/alarm_sound_test.cpp
    tests/row_interval_test.cpp
    tests/ftp_server_fixture.cpp
  LIBS quelt_logger_program_test)
