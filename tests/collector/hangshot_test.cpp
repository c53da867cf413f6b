// The hangshot program as a black box. On a Linux host the platform tools
// are missing, so each section stays empty and each failed start is said on
// standard error; the host log library prints the records there too.

#include "collector/report.h"

#include "tests/collector/identity.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#define EXCLUDE_FS_CONFIG_STRUCTURES // the ids alone (collector/main.cpp)
#include <private/android_filesystem_config.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string hangshot = HANGSHOT_PATH;

// A line for each tool of the report, in its order: the tools missing
// here, and each tool's start.
std::string per_tool(const std::string& before, const std::string& after)
{
    std::string lines;
    for (size_t i = 0; i < report_section_count; ++i)
        lines += before + report_sections[i].command[0] + after;
    return lines;
}
const std::string tools_missing = per_tool("execv ", " returned -1\n");
// What standard error holds after a whole report on this host.
const std::string reported = begin_record + tools_missing + done_record;

class HangshotTest : public TempFolderTest {
protected:
    void SetUp() override { SKIP_WHERE_PLATFORM_TOOLS_EXIST(); }

    ProcessResult run(std::vector<std::string> args, ProgramOptions options = {},
                      const std::string& program = hangshot)
    {
        args.insert(args.begin(), program);
        if (options.cwd.empty())
            options.cwd = dir;
        ProcessResult result = run_program(args, options);
        result.err = without_record_stamps(result.err);
        return result;
    }
};

// Without -o the report goes to standard output; with it, into name.txt,
// replacing a longer one, in folders created as needed, all the shell
// user's (umask 0 too: 022 would hide a folder made 0755 or a file 0664).
// A closed standard descriptor is filled first, so the report neither lands
// in nor loses a standard one (without -o it goes into the placeholder).
TEST_F(HangshotTest, ReportGoesToStandardOutputOrToTheNamedFile)
{
    struct Case {
        std::vector<std::string> args;
        mode_t mask;
        std::string file, folder; // empty: the report is on standard output
        bool close_stdout = false, close_stderr = false;
    } cases[] = {
        {{}, 022, "", ""},
        {{"-z"}, 022, "", ""},
        {{"-d"}, 022, "", ""},
        {{"-o", "out"}, 022, "out.txt", ""},
        {{"-o", "a/b/c"}, 022, "a/b/c.txt", "a/b"},
        {{"-o", "d/e/f"}, 0, "d/e/f.txt", "d/e"},
        {{"-o", "out"}, 022, "out.txt", "", true},
        {{}, 022, "", "", true},
        {{"-o", "out"}, 022, "out.txt", "", false, true},
    };
    for (const Case& c : cases) {
        std::string what = testing::PrintToString(c.args) + (c.close_stdout ? " without standard output" : "") +
                           (c.close_stderr ? " without standard error" : "");
        write_file(dir + "/out.txt", empty_report + empty_report, 0666);
        ProgramOptions options;
        options.before_exec = [&] { umask(c.mask); };
        options.close_stdout = c.close_stdout;
        options.close_stderr = c.close_stderr;
        ProcessResult result = run(c.args, options);
        EXPECT_TRUE(exited_with(result, 0)) << what;
        EXPECT_EQ(result.err, c.close_stderr ? "" : reported) << what;
        EXPECT_EQ(result.out, c.file.empty() && !c.close_stdout ? empty_report : "") << what;
        if (c.file.empty())
            continue;
        EXPECT_EQ(read_file(dir + "/" + c.file), empty_report) << what;
        // The modes and owners of what this run created.
        for (const auto& [path, mode] : {std::pair{c.file, 0644}, std::pair{c.folder, 0775}}) {
            struct stat status;
            if (c.folder.empty() || stat((dir + "/" + path).c_str(), &status) != 0)
                continue;
            EXPECT_EQ(status.st_mode & 07777, mode & ~c.mask) << path;
            if (geteuid() == 0) {
                EXPECT_EQ(status.st_uid, uid_t{AID_SHELL}) << path << ": made after root was given up";
                EXPECT_EQ(status.st_gid, gid_t{AID_SHELL}) << path << ": root's group is given up too";
            }
        }
    }
}

// The name's limit: 3996 characters; the rest of the 4096-byte path is for
// the stamp, the extension and the terminator.
std::string name_of_length(const std::string& folder, size_t length)
{
    std::string name = folder;
    while (name.size() + 201 < length)
        name += "/" + std::string(200, 'd');
    return name + "/" + std::string(length - name.size() - 1, 'f');
}

// With -d the name carries the start time in the local time of the C
// library's zone: the test's own (UTC on the test machines) and another.
TEST_F(HangshotTest, DateFlagStampsTheNameWithTheStartTimeWholeUpToTheLongestName)
{
    std::string longest = name_of_length(dir, 3996);
    EXPECT_TRUE(exited_with(run({"-o", longest}), 0));
    EXPECT_EQ(read_file(longest + ".txt"), empty_report);

    struct Case {
        std::string name;
        const char* zone; // null: as the test runs
    } cases[] = {{dir + "/hang", nullptr}, {dir + "/tokyo", "JST-9"}, {longest, nullptr}};
    for (const Case& c : cases) {
        ProgramOptions options;
        options.before_exec = [&] {
            if (c.zone != nullptr)
                setenv("TZ", c.zone, 1);
        };
        time_t before = time(nullptr);
        ProcessResult result = run({"-d", "-o", c.name}, options);
        time_t after = time(nullptr);
        EXPECT_TRUE(exited_with(result, 0));
        if (c.zone != nullptr)
            setenv("TZ", c.zone, 1);
        tzset();
        std::string stamped = stamped_report(c.name, before, after);
        unsetenv("TZ");
        tzset();
        ASSERT_FALSE(stamped.empty()) << "no report stamped between the start and the end of the run"
                                      << (c.zone != nullptr ? std::string(" in ") + c.zone : "");
        EXPECT_EQ(read_file(stamped), empty_report);
    }
}

// What the collector cannot do ends the run with a status, a word on
// standard error and no "done" record: a bad option, a name too long, a
// report it cannot open (a folder it may not write, a FIFO nobody reads) or
// write (a full device, also named through a link; a pipe whose reader left,
// SIGPIPE ignored) or put on the disk (the report or its folder: a sync that
// fails in the traced build).
TEST_F(HangshotTest, RefusesWhatItCannotDoWithAStatusAndAReason)
{
    std::string locked = dir + "/locked";
    mkdir(locked.c_str(), 0555);
    bool lock_holds = geteuid() == 0 || access(locked.c_str(), W_OK) != 0;
    std::string too_long = name_of_length(dir, 3997);
    ASSERT_EQ(mkfifo((dir + "/fifo.txt").c_str(), 0666), 0);
    chmod((dir + "/fifo.txt").c_str(), 0666);
    ASSERT_EQ(symlink("/dev/full", (dir + "/full.txt").c_str()), 0);
    auto onto_full_device = [] { dup2(open("/dev/full", O_WRONLY), 1); };
    const std::string traced = HANGSHOT_TRACED_PATH;
    auto onto_closed_pipe = [] {
        int ends[2];
        if (pipe(ends) == 0 && close(ends[0]) == 0)
            dup2(ends[1], 1);
        signal(SIGPIPE, SIG_IGN);
    };
    struct Case {
        std::vector<std::string> args;
        std::function<void()> before_exec;
        int status;
        std::string err;
        std::string program = hangshot;
    } cases[] = {
        {{"-q"}, nullptr, 1, hangshot + ": invalid option -- 'q'\n" + hangshot + ": invalid option -q\n"},
        {{"-o"}, nullptr, 1, hangshot + ": option requires an argument -- 'o'\n" + hangshot + ": invalid option -o\n"},
        {{"-o", too_long}, nullptr, 1, "naming the report " + too_long + ": 3997 characters, at most 3996\n"},
        {{"-o", locked + "/report"}, nullptr, 255, "opening the report " + locked + "/report.txt: Permission denied\n"},
        {{"-o", dir + "/fifo"}, nullptr, 255,
         "opening the report " + dir + "/fifo.txt: it is a FIFO that no process reads\n"},
        {{}, onto_full_device, 255, tools_missing + "writing the report: No space left on device\n"},
        {{}, onto_closed_pipe, 255, tools_missing + "writing the report: Broken pipe\n"},
        {{"-o", dir + "/full"}, nullptr, 255, tools_missing + "writing the report: No space left on device\n"},
        {{"-o", "unsynced"}, nullptr, 255, tools_missing + "syncing the report: Input/output error\n", traced},
        {{"-o", "unsynced/report"}, nullptr, 255,
         tools_missing + "syncing the report's folder unsynced: Input/output error\n", traced},
    };
    for (const Case& c : cases) {
        std::string what = testing::PrintToString(c.args).substr(0, 80);
        if (c.args.size() == 2 && c.args[1] == locked + "/report" && !lock_holds)
            continue; // this user can write a 0555 folder
        ProgramOptions options;
        options.before_exec = c.before_exec;
        ProcessResult result = run(c.args, options, c.program);
        EXPECT_TRUE(exited_with(result, c.status)) << what;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_EQ(result.err, begin_record + c.err) << what;
    }
    EXPECT_NE(access((too_long + ".txt").c_str(), F_OK), 0);
    EXPECT_NE(access((locked + "/report.txt").c_str(), F_OK), 0);
}

// A root collector whose drop fails must not go on as root: in a user
// namespace with the shell user unmapped (any user may make one where the
// host allows it), without CAP_SETGID (the group would stay root's), and
// with only the real and saved user ids root's (they could take root back).
TEST_F(HangshotTest, RootThatCannotDropItsRightsStopsBeforeWritingAnything)
{
    const std::string refused = "setgroups: Operation not permitted\nsetgid: Operation not permitted\n";
    // Where a user other than root must be able to start it.
    const std::string copy = dir + "/hangshot";
    write_file(copy, read_file(hangshot), 0755);
    struct Case {
        const char* what;
        bool in_namespace;
        std::function<void()> inherited;
        std::string err;
    } cases[] = {
        {"a user namespace", true, nullptr, "setgroups: Operation not permitted\nsetgid: Invalid argument\nsetuid: Invalid argument\n"},
        {"no CAP_SETGID", false,
         [] {
             setgroups(0, nullptr);
             prctl(PR_CAPBSET_DROP, CAP_SETGID, 0, 0, 0);
         },
         refused},
        {"effective user 1000", false, [] { setresuid(0, 1000, 0); }, refused + "setuid: Operation not permitted\n"},
    };
    bool namespaces = exited_with(run_program({"/usr/bin/unshare", "--user", "--map-root-user", "/bin/true"}), 0);
    for (const Case& c : cases) {
        if (c.in_namespace ? !namespaces : geteuid() != 0)
            continue; // unshare --user is not available here, or this needs root
#ifdef __SANITIZE_ADDRESS__
        // Started with ids that differ, the program is not dumpable: its
        // sanitizer runtime can read neither its options nor its own
        // threads, and LeakSanitizer fails at the end.
        if (std::string(c.what) == "effective user 1000")
            continue;
#endif
        std::vector<std::string> command;
        if (c.in_namespace)
            command = {"/usr/bin/unshare", "--user", "--map-root-user"};
        for (const std::string& arg : program_command({copy, "-o", dir + "/report"}))
            command.push_back(arg);
        ProgramOptions options;
        options.before_exec = c.inherited;
        ProcessResult result = run_program(command, options);
        EXPECT_TRUE(exited_with(result, 1)) << c.what;
        EXPECT_EQ(without_record_stamps(result.err), begin_record + c.err) << c.what;
        EXPECT_NE(access((dir + "/report.txt").c_str(), F_OK), 0) << c.what;
    }
}

// A FIFO at the report's name that someone reads gets the whole report.
TEST_F(HangshotTest, ReportNamedByAFifoThatIsReadGoesIntoIt)
{
    std::string fifo = dir + "/report.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    chmod(fifo.c_str(), 0666);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string received;
    std::thread drainer([&] { received = drain(reader); });
    ProcessResult result = run({"-o", dir + "/report"});
    drainer.join();
    close(reader);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.err, reported);
    EXPECT_EQ(received, empty_report);
}

// The collector's start-up calls, seen through hangshot_traced: the same
// program with those calls noted in files (traced_calls.cpp).
using HangshotCalls = HangshotTest;

// Priority and shield first, then the drop to the shell user: groups,
// then the group, then the user (afterwards the groups can no longer be
// set), and only then the report file. Closed standard descriptors are
// filled before any of it, so the tools inherit all three. The tools run
// without a capability, also when the caller kept the kernel from clearing
// root's at the change of user and left two ambient for them to inherit.
// Every tool runs under the one-minute watchdog, disarmed once it ends.
// Each tool's start shows the standard descriptors it inherits and what it
// runs as: after a root start, the shell user and group with the log and
// sdcard groups; otherwise whatever identity we have. Once the tools are
// done, the report is synced, then its folder.
TEST_F(HangshotCalls, ShieldsItselfDropsToTheShellUserThenCreatesTheReport)
{
    const std::string shell = std::to_string(AID_SHELL), log = std::to_string(AID_LOG),
                      sdcard = std::to_string(AID_SDCARD_RW), ids = shell + "/" + shell + "/" + shell;
    const std::string identity = geteuid() == 0 ? ids + ":" + ids + " groups " + log + "," + sdcard : identity_text();
    auto capabilities_left = [] {
        prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP);
        struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        struct __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
        syscall(SYS_capget, &header, sets);
        sets[0].inheritable = sets[0].permitted;
        syscall(SYS_capset, &header, sets);
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_DAC_OVERRIDE, 0, 0);
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_DAC_READ_SEARCH, 0, 0);
    };
    struct Case {
        const char* what;
        std::function<void()> inherited;
        bool needs_root;
    } cases[] = {
        {"standard input and error closed", [] { close(0); }, false},
        {"capabilities left by the caller", capabilities_left, true},
    };
    std::string watched;
    for (int tool = 0; tool < 5; ++tool)
        watched += "alarm 60\nalarm 0\n";
    for (const Case& c : cases) {
        if (c.needs_root && geteuid() != 0)
            continue;
        unlink((dir + "/calls").c_str());
        unlink((dir + "/alarms").c_str());
        ProgramOptions options;
        options.cwd = dir;
        options.close_stderr = true;
        options.before_exec = c.inherited;
        ProcessResult result = run_program({HANGSHOT_TRACED_PATH, "-o", "report"}, options);
        EXPECT_TRUE(exited_with(result, 0)) << c.what;
        EXPECT_EQ(read_file(dir + "/calls"), "setpriority 0 0 -20\n"
                                             "open /proc/self/oom_adj\n"
                                             "setgroups " + log + " " + sdcard + "\n"
                                             "setgid " + shell + "\n"
                                             "setuid " + shell + "\n"
                                             "create report.txt 0644\n" +
                                                 per_tool("execv ", " with 0 1 2 as " + identity + "\n") +
                                                 "fsync report.txt\nfsync folder\n")
            << c.what;
        EXPECT_EQ(read_file(dir + "/alarms"), "alarm 0\n" + watched) << c.what;
        EXPECT_EQ(read_file(dir + "/oom_adj"), "-17") << c.what;
    }
}

} // namespace
