#include "collector/capture.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace {

class RunnerTest : public TempFolderTest {
protected:
    // A stand-in tool; its path is also the first element of its vector.
    std::string tool(const std::string& name, const std::string& body)
    {
        std::string path = dir + "/" + name;
        write_script(path, body);
        return path;
    }
};

int run(const std::string& path, unsigned limit_seconds)
{
    const char* command[] = {path.c_str(), "tool", nullptr};
    return run_command(command, limit_seconds);
}

TEST_F(RunnerTest, ToolWritesIntoTheReportAndItsExitStatusPassesThrough)
{
    std::string path = tool("quick", "echo \"$0 $#\"\necho to-stderr >&2\nexit 3\n");
    ProcessResult result = run_in_child([&] {
        int status = run(path, 5);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    });
    EXPECT_TRUE(exited_with(result, 3));
    EXPECT_EQ(result.out, path + " 0\n");
    EXPECT_EQ(result.err, "to-stderr\n");
}

TEST_F(RunnerTest, ToolThatOverrunsItsLimitIsKilledAndTheReportSaysSo)
{
    std::string path = tool("hung", "echo partial\nexec sleep 30\n");
    SeenResult result = run_in_child_seeing([&](std::string& seen) {
        seen = describe_status(run(path, 1));
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.seen, "killed by signal " + std::to_string(SIGKILL));
    EXPECT_EQ(result.out, "partial\nERROR: command " + path + " timed out\n");
}

// A quick tool's alarm must not outlive its run: it would cut the next
// unlimited wait short and signal a process id that is no longer ours.
TEST_F(RunnerTest, AlarmOfAFinishedToolReachesNothingAfterIt)
{
    std::string quick = tool("quick", "echo quick\n");
    std::string slow = tool("slow", "sleep 2.5\necho slow done\n");
    write_file(dir + "/traces", "traces\n");
    ProcessResult result = run_in_child([&] {
        // The limit leaves a loaded machine time to start the quick tool.
        run(quick, 2);
        if (alarm(0) != 0)
            return 101;
        int status = run(slow, 0);
        copy_file((dir + "/traces").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, "quick\nslow done\ntraces\n\n");
}

TEST_F(RunnerTest, LimitZeroArmsNoAlarm)
{
    std::string quick = tool("quick", "exit 0\n");
    SeenResult result = run_in_child_seeing([&](std::string& seen) {
        run(quick, 0);
        struct sigaction action;
        sigaction(SIGALRM, nullptr, &action);
        seen = "alarm " + std::to_string(alarm(0)) + ", handler " + (action.sa_handler == SIG_DFL ? "default" : "set");
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.seen, "alarm 0, handler default");
}

TEST_F(RunnerTest, MissingToolLeavesTheReportEmptyAndSaysSoOnStandardError)
{
    std::string missing = dir + "/missing";
    ProcessResult result = run_in_child([&] {
        int status = run(missing, 5);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    });
    EXPECT_TRUE(exited_with(result, 255));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "execv " + missing + " returned -1\n");
}

// A caller may start us with SIGALRM blocked (and one pending) and SIGCHLD
// ignored; the watchdog must still kill a hung tool, and statuses must not
// get lost.
TEST_F(RunnerTest, WatchdogWorksWhateverSignalStateWeInherit)
{
    std::string quick = tool("quick", "exit 3\n");
    std::string hung = tool("hung", "exec sleep 30\n");
    SeenResult result = run_in_child_seeing([&](std::string& seen) {
        sigset_t alarm_only;
        sigemptyset(&alarm_only);
        sigaddset(&alarm_only, SIGALRM);
        sigprocmask(SIG_BLOCK, &alarm_only, nullptr);
        // Left pending by the caller: it would kill us once unblocked.
        raise(SIGALRM);
        signal(SIGCHLD, SIG_IGN);

        prepare_watchdog_signals();
        int quick_status = run(quick, 5);
        int hung_status = run(hung, 1);
        seen = describe_status(quick_status) + ", " + describe_status(hung_status);
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.seen, "exited 3, killed by signal " + std::to_string(SIGKILL));
    EXPECT_EQ(result.out, "ERROR: command " + hung + " timed out\n");
}

// An alarm timer survives exec: one the caller left running must not kill
// the collector when it expires.
TEST_F(RunnerTest, AlarmLeftRunningByTheCallerIsCancelled)
{
    ProcessResult result = run_in_child([&] {
        alarm(1);
        prepare_watchdog_signals();
        struct timespec pause = {1, 500000000};
        while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
        }
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
}

// The process id of a tool that ended within its limit may be given to a
// new process at once. A late alarm must not kill that stranger: here the
// id is handed on on purpose (ns_last_pid), and the alarm raised by hand.
TEST_F(RunnerTest, LateAlarmSparesAProcessThatReusedTheToolsId)
{
    if (geteuid() != 0 || access("/proc/sys/kernel/ns_last_pid", W_OK) != 0)
        GTEST_SKIP() << "needs root to choose the next process id (/proc/sys/kernel/ns_last_pid)";
    std::string quick = tool("quick", "echo $$ >\"$0.pid\"\n");
    constexpr int no_reuse = 77;
    SeenResult result = run_in_child_seeing([&](std::string& seen) {
        run(quick, 30);
        pid_t tool_id = std::stoi(read_file(quick + ".pid"));
        pid_t stranger = 0;
        // Other processes of the machine may take the id first: try again.
        for (int attempt = 0; attempt < 200 && stranger != tool_id; ++attempt) {
            if (stranger > 0) {
                kill(stranger, SIGKILL);
                waitpid(stranger, nullptr, 0);
            }
            write_file("/proc/sys/kernel/ns_last_pid", std::to_string(tool_id - 1));
            stranger = fork();
            if (stranger == 0) {
                pause();
                _exit(0);
            }
        }
        if (stranger != tool_id)
            return no_reuse;
        raise(SIGALRM);
        // A kill would take a moment to show: give it a quarter second.
        bool spared = true;
        for (int wait = 0; wait < 25 && spared; ++wait) {
            usleep(10000);
            spared = waitpid(stranger, nullptr, WNOHANG) == 0;
        }
        seen = spared ? "spared" : "killed";
        kill(stranger, SIGKILL);
        waitpid(stranger, nullptr, 0);
        return 0;
    });
    if (exited_with(result, no_reuse))
        GTEST_SKIP() << "the tool's process id could not be handed on";
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.seen, "spared");
}

} // namespace
