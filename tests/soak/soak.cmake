# Filled in by the soak tests.
