#pragma once

// The recorder tests' own write(): it notes each call made while noting is
// on (descriptor and length), then makes the real one. So a test sees how
// the recorder splits its output into calls, which no file shows.

#include <string>

// Starts noting afresh, or stops.
void note_write_calls(bool on);

// The calls noted to descriptors above 2, as their lengths: "64 4096 12".
std::string noted_write_calls();
