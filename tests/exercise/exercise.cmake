# Filled in by the exercise tests.
