#include "collector/report.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/slow_pipe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ReportTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        // Each stand-in echoes its argument vector so the report shows
        // which vector reached which tool.
        write_script(dir + "/dumpsys", "echo \"dumpsys $*\"\n");
        write_script(dir + "/procrank", "echo procrank; echo 'procrank warning' >&2\n");
        write_script(dir + "/logcat", "echo \"logcat $*\"\n");
        write_script(dir + "/dmesg", "printf '<6>kernel line'\n");
        write_file(dir + "/traces.txt", "----- pid 123 -----\n\"main\" prio=5 tid=1\n");
    }

    // The device's own table with each tool's path moved into the test
    // folder, so the vectors and lines under test are the real ones.
    ProcessResult write_with_stand_ins(const std::string& traces)
    {
        return run_in_child([&] {
            std::vector<std::string> paths(report_section_count);
            std::vector<std::vector<const char*>> commands(report_section_count);
            std::vector<ReportSection> sections;
            for (size_t i = 0; i < report_section_count; ++i) {
                const char* const* command = report_sections[i].command;
                paths[i] = dir + strrchr(command[0], '/');
                commands[i] = {paths[i].c_str()};
                while (*++command != nullptr)
                    commands[i].push_back(*command);
                commands[i].push_back(nullptr);
                sections.push_back({report_sections[i].line, commands[i].data(), 5});
            }
            return write_report_from(sections.data(), sections.size(), traces.c_str()) == 0 ? 0 : 1;
        });
    }
};

TEST_F(ReportTest, SectionsInOrderEachWithItsToolsOutputThenTheTraces)
{
    ProcessResult result = write_with_stand_ins(dir + "/traces.txt");
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, report_with({"dumpsys cpuinfo\n", "procrank\n", "logcat -v time -d *:v\n",
                                       "logcat -b events -v time -d *:v\n", "<6>kernel line",
                                       "----- pid 123 -----\n\"main\" prio=5 tid=1\n\n"}));
    // A tool's own standard error never lands in the report.
    EXPECT_EQ(result.err, "procrank warning\n");
}

// A tool's output and the traces, each far larger than a pipe holds, into
// a pipe read a little at a time, with a signal interrupting the runner's
// waits and the copier's writes every millisecond: nothing lost or moved.
TEST_F(ReportTest, SlowReaderOfAPipeGetsTheWholeReportWhateverTheSignals)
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
            true);
        return 0;
    }, 60);
    std::string expected = banner + "------ FIRST ------\n" + big + "------ SECOND ------\n" + big +
                           "------ THREAD CALL STACK------\n" + big + "\n";
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(difference(result.seen, expected), "");
}

} // namespace
