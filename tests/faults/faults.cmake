# The program under faults: a camera that stops delivering, a disk that fills.
add_project_test(faults_tests QT LOCK counter_file LIBS app res SOURCES
  faults/faults_test.cpp
)
