#include "recorder/read_loop.h"
#include "recorder/settings.h"

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
        settings.output_fd = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        next_chunk = 0;
        rooms_asked.clear();
    }
    void TearDown() override { close(settings.output_fd); }

    // Runs the loop over the chunks; returns what reached the output.
    std::string record(const std::vector<std::string>& script)
    {
        chunks = script;
        errno = 0;
        EXPECT_LT(record_kernel_log(scripted_read), 0);
        EXPECT_EQ(errno, EIO) << "the loop must end on the failing read, with its reason";
        return read_file(dir + "/out");
    }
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
        ASSERT_EQ(ftruncate(settings.output_fd, 0), 0);
        settings.level_threshold = c.threshold;
        next_chunk = 0;
        EXPECT_EQ(record({mixed_lines}), c.expected) << "threshold " << c.threshold;
    }
}

TEST_F(ReadLoop, LineSplitAcrossReadsIsWrittenOnceWhole)
{
    std::string out = record({"<3>first\n<3>sec", "ond\n<3>third\n"});
    EXPECT_EQ(out, "<3>first\n<3>second\n<3>third\n");
    // The unfinished "<3>sec" waits at the buffer start; the next read appends.
    EXPECT_EQ(rooms_asked, (std::vector<int>{buffer_room, buffer_room - 6, buffer_room}));
}

TEST_F(ReadLoop, BufferFilledWithoutNewlineGoesOutAsOneLine)
{
    std::string start = "<3>" + std::string(1000, 'a');
    std::string rest(buffer_room - start.size(), 'b');
    std::string out = record({start, rest, "<2>normal\n"});
    EXPECT_EQ(out, start + rest + "<2>normal\n");
    EXPECT_EQ(rooms_asked, (std::vector<int>{buffer_room, buffer_room - 1003,
                                             buffer_room, buffer_room}));
    EXPECT_EQ(settings.output_size, buffer_room + 10);
}

// The rest of a line longer than the buffer, up to its newline, follows the
// decision made for its first buffer-full, whatever its own second byte.
TEST_F(ReadLoop, RestOfALineLongerThanTheBufferFollowsItsStart)
{
    std::string kept = "<3>" + std::string(buffer_room - 3, 'k');
    std::string dropped = "<7>" + std::string(buffer_room - 3, 'd');
    std::string out = record({kept, "bbbb\n<3>next\n", dropped, "<3>tail\n<3>after\n"});
    EXPECT_EQ(out, kept + "bbbb\n<3>next\n<3>after\n");
    EXPECT_EQ(settings.output_size, static_cast<int>(out.size()));
}

} // namespace
