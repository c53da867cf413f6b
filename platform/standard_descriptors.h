#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that our caller left
// closed. Otherwise the next file we open takes that number: a recording or
// report would receive the diagnostics meant for standard error, and the
// tools we start would write into our files.
void open_missing_standard_descriptors();
