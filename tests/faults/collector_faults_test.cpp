// The collector under faults of its surroundings: started without standard
// error, or writing its report into a pipe that a slow reader drains.

#include "collector/report.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/slow_pipe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using CollectorFaults = TempFolderTest;

// Without descriptor 2 the first files opened take it: the low-memory
// shield's file, then the report itself. The report must still be whole.
TEST_F(CollectorFaults, StartedWithoutStandardErrorStillWritesTheWholeReport)
{
    if (access("/system/bin/dumpsys", F_OK) == 0 || access("/data/anr/traces.txt", F_OK) == 0)
        GTEST_SKIP() << "this host has platform tools or a traces file; the expected report assumes neither";
    ProgramOptions options;
    options.close_stderr = true;
    ProcessResult result = run_program({HANGSHOT_PATH, "-o", dir + "/report"}, options);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir + "/report.txt"), empty_report);
}

// A tool's output and the traces, each far larger than a pipe holds, into
// a pipe read a little at a time: nothing lost, nothing out of place.
TEST_F(CollectorFaults, SlowReaderOfAPipeGetsTheWholeReport)
{
    std::string big;
    for (int i = 0; big.size() < (1 << 20); ++i)
        big += "line " + std::to_string(i) + " of a large tool output\n";
    write_file(dir + "/big", big);
    write_file(dir + "/traces", big);
    write_script(dir + "/tool", "cat \"$1\"\n");
    std::string tool = dir + "/tool", input = dir + "/big";
    const char* command[] = {tool.c_str(), "tool", input.c_str(), nullptr};
    ReportSection sections[] = {{"------ FIRST ------", command, 30}, {"------ SECOND ------", command, 30}};

    SeenResult result = run_in_child_seeing([&](std::string& received) {
        received = through_slow_pipe(
            [&](int fd) {
                dup2(fd, 1);
                write_report_from(sections, 2, (dir + "/traces").c_str());
                close(1);
            },
            false);
        return 0;
    }, 60);
    std::string expected = banner + "------ FIRST ------\n" + big + "------ SECOND ------\n" + big +
                           "------ THREAD CALL STACK------\n" + big + "\n";
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(difference(result.seen, expected), "");
}

// A pipe handed over non-blocking says EAGAIN when it is full; the rest of
// the report must still come, not be dropped. (No tools here: a tool
// writing to such a pipe would have to cope with it on its own.)
TEST_F(CollectorFaults, NonBlockingPipeGetsTheWholeReport)
{
    std::string big;
    for (int i = 0; big.size() < (1 << 20); ++i)
        big += "traces line " + std::to_string(i) + "\n";
    write_file(dir + "/traces", big);
    SeenResult result = run_in_child_seeing([&](std::string& received) {
        received = through_slow_pipe(
            [&](int fd) {
                fcntl(fd, F_SETFL, O_NONBLOCK);
                dup2(fd, 1);
                write_report_from(nullptr, 0, (dir + "/traces").c_str());
                close(1);
            },
            true);
        return 0;
    }, 60);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(difference(result.seen, banner + "------ THREAD CALL STACK------\n" + big + "\n"), "");
}

} // namespace
