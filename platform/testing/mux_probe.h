// Test seam: what the program last asked of the AVI multiplexer.
#pragma once

// The stream index of the last SetMasterStream call; -2 before any call.
long LastMasterStreamSet();
