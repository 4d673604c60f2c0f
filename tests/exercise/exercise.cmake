# The random exercise of the main window and its dialogs: a fixed list of seeds,
# each bounded in time, one CTest test a seed.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_executable(exercise_tests exercise/exercise_test.cpp)
target_link_libraries(exercise_tests PRIVATE app res platform_testing project_warnings GTest::gtest Qt6::Widgets Qt6::Test)
run_in_own_folder(exercise_tests)
gtest_discover_tests(exercise_tests EXTRA_ARGS --seconds=15 DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180)
