#pragma once

#include <cstddef>
#include <ctime>

// Longest output name accepted: the path buffer keeps 100 bytes for the
// time stamp, the extension and the terminator.
constexpr size_t max_output_name_length = 3996;
constexpr size_t output_path_size = 4096;

// Builds name[-YYYY-MM-DD-HH-MM-SS].txt into path (output_path_size bytes);
// the stamp is added when stamp_time is given.
void compose_output_path(char* path, const char* name, const struct tm* stamp_time);

// Creates each missing directory above the file that path names, with mode
// 0775. Failures are ignored: an existing directory is the common case, and
// the open that follows reports a path that really cannot be used.
void make_parent_directories(char* path);

// Creates (or truncates) the report file and makes it descriptor 1.
// Returns 0, or the failed open's negative result with errno set. A FIFO
// with no reader is refused at once (ENXIO) instead of waited on.
int route_output_to(const char* path);

// Why the report at path could not be opened, for a message: the reason
// for error, in words that fit a FIFO nobody reads.
const char* report_open_failure(const char* path, int error);
