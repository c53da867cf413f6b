#pragma once

#include <sys/types.h>

#include <cstddef>

// Everything the collector itself puts into the report (banner, section
// lines, the time-out line, copied files) goes through here, into
// descriptor 1 by the full-write path. The first failure is remembered, so
// that a report that could not be written (a full disk, a reader that went
// away) is never taken for a complete one. The tools' own output does not
// pass here: they write to descriptor 1 themselves.

// Writes length bytes; returns length, or the failed write's result.
ssize_t write_to_report(const void* data, size_t length);

// Writes text as it stands.
ssize_t write_report_text(const char* text);

// Writes text and a newline.
ssize_t write_report_line(const char* text);

// The reason (errno) of the first write into the report that failed, or 0.
int report_write_error();
