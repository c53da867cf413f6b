#include "recorder/output.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"
#include "recorder/stop_signals.h"

#include "tests/recorder/recording.h"
#include "tests/recorder/recording_test.h"
#include "tests/recorder/seams.h"
#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Every read asks for the whole free room of the 128 KiB buffer.
constexpr int room = 131072;

// Priority digits 0 to 7, too-short lines, a second byte below '0' and one
// above '9' (which must not wrap to a small value), a zero byte as data.
const std::string mixed_lines =
    "<0>zero\n<1>one\n<2>two\n<3>three\n<4>four\n<5>five\n<6>six\n<7>seven\n"
    "\n" "x\n" "<4>\n" "< >space\n" "<\xe9>high\n" "<3>nul\0inside\n"s;

// A line longer than the buffer, kept and dropped: its rest, up to its
// newline, follows the decision made for its first buffer-full.
const std::string long_kept = "<3>" + std::string(room - 3, 'k');
const std::string long_dropped = "<7>" + std::string(room - 3, 'd');
const std::string long_start = "<3>" + std::string(1000, 'a');
const std::string long_rest(room - long_start.size(), 'b');

using ReadLoop = RecordingTest;

// The kept lines of a read, dropped ones between them or not, go out in
// one write call (the lengths of the calls are checked).
TEST_F(ReadLoop, SplitsTheReadsIntoLinesAndKeepsThoseBelowTheThreshold)
{
    const std::string whole = std::to_string(room);
    struct Case {
        const char* what;
        int threshold;
        std::vector<std::string> reads;
        std::string output, calls;
        std::vector<int> rooms = {}; // empty: not checked
    } cases[] = {
        {"threshold 5", 5, {mixed_lines},
         "<0>zero\n<1>one\n<2>two\n<3>three\n<4>four\n<4>\n< >space\n<3>nul\0inside\n"s, "66"},
        {"threshold 0", 0, {mixed_lines}, "< >space\n", "9"},
        {"threshold 8", 8, {mixed_lines},
         "<0>zero\n<1>one\n<2>two\n<3>three\n<4>four\n<5>five\n<6>six\n<7>seven\n<4>\n< >space\n<3>nul\0inside\n"s,
         "90"},
        // The unfinished "<3>sec" waits at the buffer start; the next read
        // appends to it.
        {"a line split across reads", 5, {"<3>first\n<3>sec", "ond\n<3>third\n"},
         "<3>first\n<3>second\n<3>third\n", "9 19", {room, room - 6, room}},
        // A read that a signal cut short is made again, with the same room.
        {"interrupted reads", 5, {"<3>first\n<3>sec", interrupted, "ond\n", interrupted, "<3>third\n"},
         "<3>first\n<3>second\n<3>third\n", "9 10 9", {room, room - 6, room - 6, room, room, room}},
        // A full buffer without a newline goes out as one line.
        {"a full buffer without a newline", 5, {long_start, long_rest, "<2>normal\n"},
         long_start + long_rest + "<2>normal\n", whole + " 10", {room, room - 1003, room, room}},
        {"the rest of a line longer than the buffer", 5,
         {long_kept, "bbbb\n<3>next\n", long_dropped, "<3>tail\n<3>after\n"},
         long_kept + "bbbb\n<3>next\n<3>after\n", whole + " 13 9"},
    };
    for (const Case& c : cases) {
        start_afresh();
        settings.level_threshold = c.threshold;
        ASSERT_EQ(open_output(), 0);
        std::vector<ScriptedRead> reads;
        for (const std::string& chunk : c.reads)
            reads.push_back({chunk});
        errno = 0;
        note_write_calls(true);
        EXPECT_EQ(play_reads(reads), RecordingEnd::read_failed) << c.what;
        note_write_calls(false);
        EXPECT_EQ(noted_write_calls(), c.calls) << c.what;
        EXPECT_EQ(errno, EIO) << c.what << ": the loop ends on the failing read, with its reason";
        EXPECT_EQ(read_file(path), c.output) << c.what;
        long long size = static_cast<long long>(c.output.size());
        EXPECT_EQ(counted_bytes(size), size) << c.what << ": every kept byte counted";
        if (!c.rooms.empty()) {
            EXPECT_EQ(rooms_asked(), c.rooms) << c.what;
        }
    }
}

// A stop while a read's lines are written ends the loop once they are out.
// One between the loop's last look and its read's wait has nothing to
// interrupt: the chain of alarms after every stop cuts that wait short
// however late it comes, and ends with the loop. An alarm the caller left
// running is no stop: the read it cuts short is made again.
TEST_F(ReadLoop, StopSignalEndsTheLoopOnceTheLinesReadAreOut)
{
    auto stop = [] { raise(SIGTERM); };
    // More than a second between the stop and the wait: the alarm that the
    // stop started has passed, and only the next in its chain ends the wait.
    auto stop_long_before = [] {
        raise(SIGTERM);
        struct timespec rest = {1, 500000000};
        while (nanosleep(&rest, &rest) < 0 && errno == EINTR) {
        }
    };
    const std::string stopped = "stopped by " + std::to_string(SIGTERM);
    struct Case {
        const char* what;
        std::vector<ScriptedRead> reads;
        bool caller_alarm;
        std::string seen, output;
    } cases[] = {
        {"a stop while lines are written", {{"<3>one\n<3>two\n<3>thr"}, {"ee\n<3>four\n", stop}, {"<3>never read\n"}},
         false, stopped + " after 2 reads, alarm 0, alarms ignored", "<3>one\n<3>two\n<3>three\n<3>four\n"},
        {"a stop as a read begins to wait", {{"<3>one\n"}, {waits, stop}, {"<3>two\n"}}, false,
         stopped + " after 2 reads, alarm 0, alarms ignored", "<3>one\n"},
        {"a stop long before a read waits", {{"<3>one\n"}, {waits, stop_long_before}, {"<3>two\n"}}, false,
         stopped + " after 2 reads, alarm 0, alarms ignored", "<3>one\n"},
        {"the caller's alarm", {{"<3>one\n"}, {waits}, {"<3>two\n"}}, true, "read failed after 4 reads, alarm 0",
         "<3>one\n<3>two\n"},
    };
    for (const Case& c : cases) {
        start_afresh();
        SeenResult result = run_in_child_seeing([&](std::string& seen) {
            catch_stop_signals();
            open_output();
            if (c.caller_alarm)
                alarm(1);
            RecordingEnd end = play_reads(c.reads);
            struct sigaction alarm_action;
            sigaction(SIGALRM, nullptr, &alarm_action);
            seen = (end == RecordingEnd::stopped ? "stopped by " + std::to_string(stop_requested()) : "read failed") +
                   " after " + std::to_string(rooms_asked().size()) + " reads, alarm " + std::to_string(alarm(0)) +
                   (alarm_action.sa_handler == SIG_IGN ? ", alarms ignored" : "");
            return 0;
        }, 10);
        EXPECT_TRUE(exited_with(result, 0)) << c.what << ": " << describe_status(result.status);
        EXPECT_EQ(result.seen, c.seen) << c.what;
        EXPECT_EQ(read_file(path), c.output) << c.what;
    }
}

} // namespace
