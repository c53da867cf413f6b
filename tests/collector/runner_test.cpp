#include "collector/runner.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>

namespace {

// The runner's seams: an alarm right after a tool's wait, before the
// disarm; kill counted and, while kills_held is set, not sent (plain
// values: the watchdog's alarm handler calls it).
bool alarm_after_the_wait = false;
volatile sig_atomic_t kills_sent = 0, kills_held = 0;

} // namespace

extern "C" int kill(pid_t process, int signal) noexcept
{
    kills_sent = kills_sent + 1;
    return kills_held ? 0 : static_cast<int>(syscall(SYS_kill, process, signal));
}

// Comes before the C library's waitid in this test program.
extern "C" int waitid(idtype_t type, id_t id, siginfo_t* info, int options)
{
    using Waitid = int (*)(idtype_t, id_t, siginfo_t*, int);
    static const Waitid real = reinterpret_cast<Waitid>(dlsym(RTLD_NEXT, "waitid"));
    int result = real(type, id, info, options);
    if (alarm_after_the_wait && result == 0)
        raise(SIGALRM);
    return result;
}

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

// The tool writes straight into the report, its standard error is ours,
// and its status comes back; one that overruns its limit is killed and the
// report says so; one that cannot be started says so on standard error.
TEST_F(RunnerTest, RunsTheToolUnderItsLimitAndReturnsItsStatus)
{
    struct Case {
        const char* name;
        std::string body; // empty: no such tool
        unsigned limit;
        std::string status, out, err;
    } cases[] = {
        {"quick", "echo \"$0 $#\"\necho to-stderr >&2\nexit 3\n", 5, "exited 3", "PATH 0\n", "to-stderr\n"},
        // Killed for sure: it ignores the gentler SIGTERM.
        {"hung", "trap '' TERM\necho $$ >\"$0.pid\"\necho partial\nexec sleep 30\n", 1,
         "killed by signal " + std::to_string(SIGKILL) + ", gone", "partial\nERROR: command PATH timed out\n", ""},
        {"missing", "", 5, "exited 255", "", "execv PATH returned -1\n"},
    };
    for (const Case& c : cases) {
        std::string path = c.body.empty() ? dir + "/" + c.name : tool(c.name, c.body);
        SeenResult result = run_in_child_seeing([&](std::string& seen) {
            seen = describe_status(run(path, c.limit));
            std::string pid = read_file(path + ".pid");
            if (!pid.empty())
                seen += ended_soon(std::stoi(pid)) ? ", gone" : ", still running";
            return 0;
        });
        auto with_path = [&](std::string text) {
            size_t at = text.find("PATH");
            return at == std::string::npos ? text : text.replace(at, 4, path);
        };
        EXPECT_TRUE(exited_with(result, 0)) << c.name;
        EXPECT_EQ(result.seen, c.status) << c.name;
        EXPECT_EQ(result.out, with_path(c.out)) << c.name;
        EXPECT_EQ(result.err, with_path(c.err)) << c.name;
    }
}

// The watchdog's alarm ends with the tool it guards: left running, it
// would cut the next unlimited wait short. One that comes after the tool
// ended, before the disarm, is no time-out. A limit of 0 arms none. A late
// alarm (raised by hand) signals no one: the id may be another's by then.
TEST_F(RunnerTest, TheWatchdogsAlarmEndsWithItsTool)
{
    std::string quick = tool("quick", "echo quick\nexit 4\n");
    std::string slow = tool("slow", "sleep 2.5\necho slow done\n");
    auto alarm_left = [] {
        struct sigaction action;
        sigaction(SIGALRM, nullptr, &action);
        return "alarm " + std::to_string(alarm(0)) + (action.sa_handler == SIG_DFL ? "" : ", a handler");
    };
    struct Case {
        const char* what;
        std::function<std::string()> body;
        std::string seen, out;
    } cases[] = {
        // The limit leaves a loaded machine time to start the quick tool.
        {"a quick tool, then an unlimited one",
         [&] {
             run(quick, 2);
             std::string left = "alarm " + std::to_string(alarm(0));
             return left + ", then " + describe_status(run(slow, 0));
         },
         "alarm 0, then exited 0", "quick\nslow done\n"},
        {"an alarm after the wait",
         [&] {
             alarm_after_the_wait = true;
             return describe_status(run(quick, 30));
         },
         "exited 4", "quick\n"},
        {"limit 0", [&] { return describe_status(run(quick, 0)) + ", " + alarm_left(); }, "exited 4, alarm 0", "quick\n"},
        {"a late alarm",
         [&] {
             run(quick, 30);
             kills_sent = 0;
             kills_held = 1; // a fault here must not reach whoever has the id now
             raise(SIGALRM);
             return std::to_string(kills_sent) + " signals sent";
         },
         "0 signals sent", "quick\n"},
    };
    for (const Case& c : cases) {
        SeenResult result = run_in_child_seeing([&](std::string& seen) {
            seen = c.body();
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << c.what << ": " << describe_status(result.status);
        EXPECT_EQ(result.seen, c.seen) << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
    }
}

// Whether the mask in a /proc/PID/status line ("SigIgn:\t0000000000001000")
// holds signal.
bool mask_holds(const std::string& status, const std::string& field, int signal)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
    ADD_FAILURE() << "no " << field << " in " << status;
    return true;
}

// A caller may start us with SIGALRM blocked and one pending, SIGCHLD
// ignored (the waits would lose the statuses), or an alarm running (a timer
// survives exec): the watchdog still kills a hung tool, no status is lost,
// we survive, and the tools inherit none of it.
TEST_F(RunnerTest, WatchdogWorksWhateverSignalStateWeInherit)
{
    std::string quick = tool("quick", "grep -E '^Sig(Blk|Ign):' /proc/self/status\nexit 3\n");
    std::string hung = tool("hung", "exec sleep 30\n");
    struct Case {
        const char* what;
        std::function<void()> inherited;
        bool outlive_the_alarm;
    } cases[] = {
        {"SIGALRM blocked, one pending",
         [] {
             sigset_t alarm_only;
             sigemptyset(&alarm_only);
             sigaddset(&alarm_only, SIGALRM);
             sigprocmask(SIG_BLOCK, &alarm_only, nullptr);
             raise(SIGALRM);
         },
         false},
        {"SIGCHLD ignored", [] { signal(SIGCHLD, SIG_IGN); }, false},
        {"an alarm running", [] { alarm(1); }, true},
    };
    for (const Case& c : cases) {
        SeenResult result = run_in_child_seeing([&](std::string& seen) {
            c.inherited();
            prepare_watchdog_signals();
            struct timespec pause = {1, 500000000};
            while (c.outlive_the_alarm && nanosleep(&pause, &pause) < 0 && errno == EINTR) {
            }
            int quick_status = run(quick, 5);
            int hung_status = run(hung, 1);
            seen = describe_status(quick_status) + ", " + describe_status(hung_status);
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << c.what << ": " << describe_status(result.status);
        EXPECT_EQ(result.seen, "exited 3, killed by signal " + std::to_string(SIGKILL)) << c.what;
        std::string timed_out = "ERROR: command " + hung + " timed out\n";
        ASSERT_GE(result.out.size(), timed_out.size()) << c.what;
        EXPECT_EQ(result.out.substr(result.out.size() - timed_out.size()), timed_out) << c.what;
        std::string tool_status = result.out.substr(0, result.out.size() - timed_out.size());
        EXPECT_FALSE(mask_holds(tool_status, "SigBlk", SIGALRM)) << c.what << ": the tool inherits SIGALRM blocked";
        EXPECT_FALSE(mask_holds(tool_status, "SigIgn", SIGALRM)) << c.what << ": the tool inherits SIGALRM ignored";
        EXPECT_FALSE(mask_holds(tool_status, "SigIgn", SIGCHLD)) << c.what << ": the tool inherits SIGCHLD ignored";
    }
}

} // namespace
