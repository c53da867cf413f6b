#pragma once

// Further helpers of the capture module, beside the runner and the copier:
// four print one kind of device state to standard output, each in its own
// own format, and one writes a timed sequence of numbers. The report
// sequence does not use them; they are kept in the program for reports that
// want them.

#include <ctime>

// Prints every system property as "[name]: [value]", one a line, in the
// order the property library yields them. Returns property_list's result.
int list_properties();

// Prints "name=value" for one system property; an unset one prints
// "name=". Returns 0.
int print_property(const char* name);

// Prints the prefix followed by the time, e.g. "Sun Sep  9 10:46:40 JST
// 2001", and a newline. Returns printf's result.
int print_date(const char* prefix, const struct tm* time);

// Copies each regular file directly in the folder at path to descriptor 1,
// in the order the folder lists them, each followed by a newline (after the
// copier's own). Sub-folders, other types and entries whose type the file
// system does not report are skipped, as are names too long to join to the
// path, with a message on standard error. Copies and newlines are written
// straight to descriptor 1, so they keep their order.
void dump_directory(const char* path);

// One step of a pattern, both in milliseconds.
struct PatternStep {
    int value;
    int pause;
};

// For each step: writes value as decimal text (at most its first 9
// characters, no newline) to fd, then sleeps value + pause milliseconds.
// A step with value 0 ends the pattern unwritten; a step with pause 0 ends
// it after its value is written. The pattern must contain one of the two.
void write_pattern(int fd, const PatternStep* pattern);
