# Filled in by the faults tests.
