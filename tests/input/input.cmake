# Bad input: odd counter files, typed paths and counter texts.
add_project_test(input_counter_tests LIBS recording SOURCES
  input/counter_input_test.cpp
)
add_project_test(input_window_tests QT OWN_FOLDER LIBS app res SOURCES
  input/window_input_test.cpp
)
