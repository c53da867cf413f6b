// The collector's start-up calls, seen through hangshot_traced: the same
// program with those calls noted in a file (traced_calls.cpp).

#include "tests/collector/identity.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

class HangshotCalls : public TempFolderTest {
protected:
    void SetUp() override
    {
        SKIP_WHERE_PLATFORM_TOOLS_EXIST();
    }
};

// What the tools run as: after a root start, the shell user and group with
// the two supplementary groups; otherwise whatever identity we have.
std::string tool_identity()
{
    if (geteuid() == 0)
        return "2000/2000/2000:2000/2000/2000 groups 1007,1015";
    return identity_text();
}

std::string tool_starts(const std::string& descriptors)
{
    std::string starts;
    for (const char* tool : {"/system/bin/dumpsys", "/system/xbin/procrank", "/system/bin/logcat",
                             "/system/bin/logcat", "/system/bin/dmesg"})
        starts += std::string("execv ") + tool + " with" + descriptors + " as " + tool_identity() + "\n";
    return starts;
}

// Priority and shield first, then the drop to the shell user: groups,
// then the group, then the user (afterwards the groups can no longer be
// set), and only then the report file. Closed standard descriptors are
// filled before any of it, so the tools inherit all three.
TEST_F(HangshotCalls, ShieldsItselfDropsToTheShellUserThenCreatesTheReport)
{
    ProgramOptions options;
    options.cwd = dir;
    options.close_stderr = true;
    options.before_exec = [] { close(0); };
    ProcessResult result = run_program({HANGSHOT_TRACED_PATH, "-o", "report"}, options);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(read_file(dir + "/calls"), "setpriority 0 0 -20\n"
                                         "open /proc/self/oom_adj\n"
                                         "setgroups 1007 1015\n"
                                         "setgid 2000\n"
                                         "setuid 2000\n"
                                         "create report.txt 0644\n" +
                                             tool_starts(" 0 1 2"));
    EXPECT_EQ(read_file(dir + "/oom_adj"), "-17");
}

} // namespace
