# Filled in by the e2e tests.
