# Filled in by the input tests.
