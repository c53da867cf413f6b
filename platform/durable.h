#pragma once

#include <string>

// Putting what was written on the disk, so that a power cut or a watchdog
// reset (which loses the page cache just the same) cannot take it back:
// a file's bytes, and the names a folder holds.

// Syncs fd when it is a regular file; a pipe, a terminal, a socket or a
// device has nothing to put on a disk and is left alone. Returns 0, or -1
// with errno set when the sync failed.
int sync_regular_file(int fd);

// The folder that holds the file at path: what comes before its last
// slash, "/" for a file in the root, "." for a name without a slash.
std::string folder_of(const char* path);

// Syncs the folder that holds the file at path, so that the names created
// or renamed in it last survive. The folder is opened read-only as a
// directory, with open_flags added (O_NOFOLLOW, say), and closed again.
// Returns 0, or -1 with errno set.
int sync_folder_of(const char* path, int open_flags);
