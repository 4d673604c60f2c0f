# The long run of the main window: recordings, size changes, memory and leaks.
# CTest runs it shortened (three cycles of 20 s); run_full_soak.sh runs ten minutes.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_executable(soak_tests soak/soak_test.cpp)
target_link_libraries(soak_tests PRIVATE app res platform_testing project_warnings GTest::gtest Qt6::Widgets Qt6::Test)
run_in_own_folder(soak_tests)
add_test(NAME Soak COMMAND soak_tests --cycles 3 --cycle-seconds 20 --record-seconds 4)
# GLib's slice allocator would hide its blocks from the sanitizer inside larger ones.
set_tests_properties(Soak PROPERTIES TIMEOUT 300 ENVIRONMENT G_SLICE=always-malloc)
