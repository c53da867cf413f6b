#pragma once

// Copies the tail of the previous boot's kernel log at `path` into the
// output between two marker lines and counts it. A missing, unreadable or
// empty log writes nothing, not even the markers.
void dump_previous_boot(const char* path);
