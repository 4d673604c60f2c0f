# The whole program driven under Xvfb with the mouse and the keyboard; its files read back by
# PIL and ffprobe. It owns an X server and files beside its own copy of the program, and its
# timings suffer from other tests' load, so it runs alone.
add_test(NAME EndToEnd
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e_test.py $<TARGET_FILE:capture>)
set_tests_properties(EndToEnd PROPERTIES RUN_SERIAL TRUE TIMEOUT 240)

# Where the program keeps its own files: beside itself, or in the user's folders when it lies in
# a folder it cannot write. Its Timer shot is timed, so it runs alone too.
add_test(NAME OwnFolders
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/own_folders_test.py $<TARGET_FILE:capture>)
set_tests_properties(OwnFolders PROPERTIES RUN_SERIAL TRUE TIMEOUT 180)

# While a modal window is open, the windows beneath take no keys or clicks, and SIGTERM still ends
# the program at once. It owns an X server and times the end, so it runs alone.
add_test(NAME ModalWindows
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/modal_test.py $<TARGET_FILE:capture>)
set_tests_properties(ModalWindows PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
