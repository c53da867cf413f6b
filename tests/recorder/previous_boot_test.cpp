#include "recorder/output.h"
#include "recorder/previous_boot.h"
#include "recorder/settings.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string numbered_lines(size_t size)
{
    std::string text;
    for (int number = 0; text.size() < size; ++number)
        text += "<6>previous boot line " + std::to_string(number) + "\n";
    return text.substr(0, size);
}

class PreviousBoot : public TempFolderTest {
protected:
    void SetUp() override
    {
        settings = RecorderSettings{};
        out = dir + "/out";
        settings.output_path = out.c_str();
        log = dir + "/last_kmsg";
    }

    // The section written into a fresh output and the bytes it counted,
    // with the output's file size limited to `limit` bytes (a full disk).
    SeenResult dump(rlim_t limit = RLIM_INFINITY)
    {
        unlink(out.c_str());
        return run_in_child_seeing([&](std::string& counted) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit size_limit = {limit, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &size_limit);
            if (open_output() < 0)
                return 2;
            dump_previous_boot(log.c_str());
            counted = std::to_string(output_size());
            return 0;
        });
    }

    std::string out, log;
};

TEST_F(PreviousBoot, WritesTheTailWithoutItsFirstLineBetweenMarkers)
{
    std::string long_log = numbered_lines(30000);
    std::string tail = long_log.substr(30000 - 10240);
    struct Case {
        const char* what;
        std::string log, between;
        int counted;
    } cases[] = {
        {"30000 bytes", long_log, tail.substr(tail.find('\n') + 1), 10292},
        {"two lines", "<6>first line\n" + std::string(85, 's') + "\n", std::string(85, 's') + "\n", 152},
        {"only newline last", "<6>one unfinished line\n", "", 23 + 52},
        {"zero byte first", "<6>a\0b\n<6>c\n"s, "<6>a\0b\n<6>c\n"s, 12 + 52},
    };
    for (const Case& c : cases) {
        write_file(log, c.log);
        SeenResult result = dump();
        EXPECT_TRUE(exited_with(result, 0)) << c.what;
        EXPECT_EQ(read_file(out), start_marker + c.between + end_marker) << c.what;
        EXPECT_EQ(result.seen, std::to_string(c.counted)) << c.what;
    }
}

// On a disk that cannot hold the whole tail, the section keeps the longest
// run of whole lines after which the end marker still fits: never a cut
// line, never a section without its end. It is counted whole all the same.
TEST_F(PreviousBoot, SectionOnAFullDiskKeepsTheWholeLinesThatFit)
{
    std::string tail = numbered_lines(10240);
    write_file(log, tail);
    std::string lines = tail.substr(tail.find('\n') + 1);
    auto longest_fitting = [&](size_t room) {
        size_t end = 0;
        for (size_t next; (next = lines.find('\n', end)) != std::string::npos && next + 1 <= room;)
            end = next + 1;
        return lines.substr(0, end);
    };
    struct Case {
        rlim_t limit;
        std::string expected;
    } cases[] = {
        {4096, start_marker + longest_fitting(4096 - 52) + end_marker},
        {52 + 30, start_marker + longest_fitting(30) + end_marker},
        {52, start_marker + end_marker},
        {40, ""},
    };
    for (const Case& c : cases) {
        SeenResult result = dump(c.limit);
        EXPECT_TRUE(exited_with(result, 0)) << c.limit;
        EXPECT_EQ(read_file(out), c.expected) << c.limit;
        EXPECT_EQ(result.seen, "10292") << c.limit;
    }
}

TEST_F(PreviousBoot, MissingOrEmptyLogWritesNothing)
{
    write_file(dir + "/empty", "");
    for (std::string missing_or_empty : {dir + "/missing", dir + "/empty"}) {
        log = missing_or_empty;
        SeenResult result = dump();
        EXPECT_EQ(read_file(out), "") << log;
        EXPECT_EQ(result.seen, "0") << log;
    }
}

} // namespace
