#pragma once

// A helper the report sequence does not use, kept in the program for
// reports that want it: a timed sequence of numbers written to a
// descriptor.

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
