# The program under faults: a camera that stops delivering, a disk that fills.
add_project_test(faults_tests QT OWN_FOLDER LIBS app res SOURCES
  faults/faults_test.cpp
)
# The real program ended by signals in the middle of its recordings, on its own Xvfb, and the
# files it left read back by ffmpeg and ffprobe. It owns an X server and is timed against the
# virtual camera's clock, so it runs alone.
# Seven minutes on its own (one of them a recording past 1 GB): it runs in the plain build only,
# where timings are those of the program users get; the finishing it drives runs under the
# sanitizers through the platform tests.
if(NOT CAPTURE_SANITIZE)
  add_test(NAME KillTable
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/faults/kill_table_test.py $<TARGET_FILE:capture>)
  set_tests_properties(KillTable PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
endif()
