// The collector writing its report into a pipe that a slow reader drains.
// Its own writes go through the full-write path, whose table (interrupted,
// short and non-blocking writes) is in the platform tests.

#include "collector/report.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/slow_pipe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

using CollectorFaults = TempFolderTest;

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

} // namespace
