#pragma once

// The file copier: puts a file's content into the report on descriptor 1.

// Copies the file at path to descriptor 1 in 32 KiB blocks and then writes
// one newline. Returns 0 after a complete copy, or the negative result of
// the open, read or write that failed (nothing at all is written when the
// open fails). Anything but a regular file, and the file that descriptor 1
// itself is, are not copied: they get the newline only, and -1.
int copy_file(const char* path);
