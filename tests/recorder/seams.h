#pragma once

// The recorder's in-process seams. The kernel log is a list of reads, each
// a chunk (cut to the room asked) after an optional action (raising a
// signal, say); the read after the last fails with EIO, as an unreadable
// kernel log does. A write() that notes each call's length, so a test
// sees how the output is split into calls, which no file shows. And an
// fsync() that fails on demand, as a disk's error would.

#include "recorder/read_loop.h"

#include <functional>
#include <string>
#include <vector>

struct ScriptedRead {
    std::string chunk;
    std::function<void()> before = nullptr;
};

// A chunk that stands for a read cut short by a signal before any data.
extern const std::string interrupted;
// A chunk that stands for a read that waits for data until a signal comes,
// which cuts it short as above.
extern const std::string waits;

// Runs the read loop over the reads; returns how it ended.
RecordingEnd play_reads(const std::vector<ScriptedRead>& reads);

// The room each read of the last play asked for, and how many reads were
// made.
const std::vector<int>& rooms_asked();

// Starts noting write calls afresh, or stops.
void note_write_calls(bool on);

// The calls noted to descriptors above 2, as their lengths: "64 4096 12".
std::string noted_write_calls();

// Makes every fsync() fail with EIO from now on.
void fail_syncs();
