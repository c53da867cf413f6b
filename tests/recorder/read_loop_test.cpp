#include "recorder/output.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"
#include "recorder/stop_signals.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every read asks for the whole free room of the 128 KiB buffer.
constexpr int buffer_room = 131072;

using namespace std::string_literals;

// A chunk that stands for a read cut short by a signal, before any data.
const std::string interrupted("\0EINTR", 6);

// The scripted kernel log: one chunk per read, then a failing read.
std::vector<std::string> chunks;
size_t next_chunk;
std::vector<int> rooms_asked;

int scripted_read(int action, char* buffer, int room)
{
    rooms_asked.push_back(room);
    if (action != 2 || next_chunk == chunks.size()) {
        errno = action != 2 ? EINVAL : EIO;
        return -1;
    }
    const std::string& chunk = chunks[next_chunk++];
    if (chunk == interrupted) {
        errno = EINTR;
        return -1;
    }
    EXPECT_LE(chunk.size(), static_cast<size_t>(room)) << "chunk " << next_chunk;
    size_t count = std::min(chunk.size(), static_cast<size_t>(room));
    memcpy(buffer, chunk.data(), count);
    return static_cast<int>(count);
}

class ReadLoop : public TempFolderTest {
protected:
    void SetUp() override
    {
        settings = RecorderSettings{};
        out = dir + "/out";
        settings.output_path = out.c_str();
    }

    // Runs the loop over the chunks into a fresh output; returns what
    // reached it.
    std::string record(const std::vector<std::string>& script)
    {
        unlink(out.c_str());
        EXPECT_EQ(open_output(), 0);
        chunks = script;
        next_chunk = 0;
        rooms_asked.clear();
        errno = 0;
        EXPECT_EQ(record_kernel_log(scripted_read), RecordingEnd::read_failed);
        EXPECT_EQ(errno, EIO) << "the loop must end on the failing read, with its reason";
        return read_file(out);
    }

    std::string out;
};

// Priority digits 0 to 7, too-short lines, a second byte below '0' and one
// above '9' (which must not wrap to a small value), a zero byte as data.
const std::string mixed_lines =
    "<0>zero\n<1>one\n<2>two\n<3>three\n<4>four\n<5>five\n<6>six\n<7>seven\n"
    "\n" "x\n" "<4>\n" "< >space\n" "<\xe9>high\n" "<3>nul\0inside\n"s;

TEST_F(ReadLoop, KeepsLinesBelowTheLevelThreshold)
{
    struct Case {
        int threshold;
        std::string expected;
    } cases[] = {
        {5, "<0>zero\n<1>one\n<2>two\n<3>three\n<4>four\n<4>\n< >space\n<3>nul\0inside\n"s},
        {0, "< >space\n"},
        {8, "<0>zero\n<1>one\n<2>two\n<3>three\n<4>four\n<5>five\n<6>six\n<7>seven\n"
            "<4>\n< >space\n<3>nul\0inside\n"s},
    };
    for (const Case& c : cases) {
        settings.level_threshold = c.threshold;
        EXPECT_EQ(record({mixed_lines}), c.expected) << "threshold " << c.threshold;
    }
}

TEST_F(ReadLoop, LineSplitAcrossReadsIsWrittenOnceWhole)
{
    std::string out = record({"<3>first\n<3>sec", "ond\n<3>third\n"});
    EXPECT_EQ(out, "<3>first\n<3>second\n<3>third\n");
    // The unfinished "<3>sec" waits at the buffer start; the next read appends.
    EXPECT_EQ(rooms_asked, (std::vector<int>{buffer_room, buffer_room - 6, buffer_room}));
    // A read that a signal cut short is made again, with the same room: it
    // is no end of the kernel log.
    out = record({"<3>first\n<3>sec", interrupted, "ond\n", interrupted, "<3>third\n"});
    EXPECT_EQ(out, "<3>first\n<3>second\n<3>third\n");
    EXPECT_EQ(rooms_asked,
              (std::vector<int>{buffer_room, buffer_room - 6, buffer_room - 6, buffer_room, buffer_room, buffer_room}));
}

TEST_F(ReadLoop, BufferFilledWithoutNewlineGoesOutAsOneLine)
{
    std::string start = "<3>" + std::string(1000, 'a');
    std::string rest(buffer_room - start.size(), 'b');
    std::string out = record({start, rest, "<2>normal\n"});
    EXPECT_EQ(out, start + rest + "<2>normal\n");
    EXPECT_EQ(rooms_asked, (std::vector<int>{buffer_room, buffer_room - 1003,
                                             buffer_room, buffer_room}));
    EXPECT_EQ(output_size(), buffer_room + 10);
}

// The rest of a line longer than the buffer, up to its newline, follows the
// decision made for its first buffer-full, whatever its own second byte.
TEST_F(ReadLoop, RestOfALineLongerThanTheBufferFollowsItsStart)
{
    std::string kept = "<3>" + std::string(buffer_room - 3, 'k');
    std::string dropped = "<7>" + std::string(buffer_room - 3, 'd');
    std::string out = record({kept, "bbbb\n<3>next\n", dropped, "<3>tail\n<3>after\n"});
    EXPECT_EQ(out, kept + "bbbb\n<3>next\n<3>after\n");
    EXPECT_EQ(output_size(), static_cast<off_t>(out.size()));
}

// A stop signal that arrives while a read's lines are being written stops
// the loop once they are all out, before the next read.
TEST_F(ReadLoop, StopSignalEndsTheLoopOnceTheLinesReadAreOut)
{
    SeenResult result = run_in_child_seeing([&](std::string& seen) {
        catch_stop_signals();
        open_output();
        chunks = {"<3>one\n<3>two\n<3>thr", "ee\n<3>four\n", "<3>never read\n"};
        next_chunk = 0;
        rooms_asked.clear();
        auto stopped_while_reading = [](int action, char* buffer, int room) {
            if (next_chunk == 1)
                raise(SIGTERM);
            return scripted_read(action, buffer, room);
        };
        RecordingEnd end = record_kernel_log(stopped_while_reading);
        seen = std::to_string(static_cast<int>(end)) + " " + std::to_string(stop_requested()) + " " +
               std::to_string(next_chunk);
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.seen, std::to_string(static_cast<int>(RecordingEnd::stopped)) + " " +
                               std::to_string(SIGTERM) + " 2");
    EXPECT_EQ(read_file(out), "<3>one\n<3>two\n<3>three\n<3>four\n");
}

} // namespace
