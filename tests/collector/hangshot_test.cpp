// The hangshot program as a black box. On a Linux host the platform tools
// are missing, so each section stays empty and each failed start is said on
// standard error; the host log library prints the records there too.

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string hangshot = HANGSHOT_PATH;

class HangshotTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        if (access("/system/bin/dumpsys", F_OK) == 0 || access("/data/anr/traces.txt", F_OK) == 0)
            GTEST_SKIP() << "this host has platform tools or a traces file; the expected report assumes neither";
    }

    ProcessResult run(std::vector<std::string> args, const ProgramOptions& options = {})
    {
        args.insert(args.begin(), hangshot);
        ProcessResult result = run_program(args, options);
        result.err = without_record_stamps(result.err);
        return result;
    }
};

mode_t current_umask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool is_root() { return geteuid() == 0; }

ProgramOptions in_folder(const std::string& folder)
{
    ProgramOptions options;
    options.cwd = folder;
    return options;
}

ProgramOptions with_stdout_closed()
{
    ProgramOptions options;
    options.close_stdout = true;
    return options;
}

TEST_F(HangshotTest, WithoutAnOutputNameTheReportGoesToStandardOutput)
{
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-z"}, {"-d"}, {"-d", "-z"}}) {
        ProcessResult result = run(args);
        EXPECT_TRUE(exited_with(result, 0)) << testing::PrintToString(args);
        EXPECT_EQ(result.out, empty_report);
        EXPECT_EQ(result.err, begin_record + tools_missing + done_record);
    }
}

TEST_F(HangshotTest, BadOptionsStopTheRunWithStatusOne)
{
    ProcessResult unknown = run({"-q"});
    EXPECT_TRUE(exited_with(unknown, 1));
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, begin_record + hangshot + ": invalid option -- 'q'\n" + hangshot + ": invalid option -q\n");

    ProcessResult no_name = run({"-o"});
    EXPECT_TRUE(exited_with(no_name, 1));
    EXPECT_EQ(no_name.out, "");
    EXPECT_EQ(no_name.err, begin_record + hangshot + ": option requires an argument -- 'o'\n" + hangshot +
                               ": invalid option -o\n");
}

TEST_F(HangshotTest, NamedReportIsCreatedWithItsMissingDirectories)
{
    // A longer report from an earlier run is replaced, not appended to
    // (0666: the shell user writes it).
    write_file(dir + "/out.txt", empty_report + empty_report, 0666);
    ProcessResult plain = run({"-o", "out"}, in_folder(dir));
    EXPECT_TRUE(exited_with(plain, 0));
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, begin_record + tools_missing + done_record);
    EXPECT_EQ(read_file(dir + "/out.txt"), empty_report);

    ProcessResult nested = run({"-o", "a/b/c"}, in_folder(dir));
    EXPECT_TRUE(exited_with(nested, 0));
    EXPECT_EQ(read_file(dir + "/a/b/c.txt"), empty_report);

    struct stat file, folder;
    ASSERT_EQ(stat((dir + "/a/b/c.txt").c_str(), &file), 0);
    ASSERT_EQ(stat((dir + "/a/b").c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 07777, 0644 & ~current_umask());
    EXPECT_EQ(folder.st_mode & 07777, 0775 & ~current_umask());
    EXPECT_FALSE(S_ISDIR(file.st_mode));
    if (is_root()) {
        EXPECT_EQ(file.st_uid, 2000u) << "the report is created after root was given up";
        EXPECT_EQ(file.st_gid, 2000u) << "root's group is given up too";
        EXPECT_EQ(folder.st_uid, 2000u);
        EXPECT_EQ(folder.st_gid, 2000u);
    }

    // The usual umask of 022 would hide a folder made 0755 or a file 0664.
    ProgramOptions unmasked = in_folder(dir);
    unmasked.before_exec = [] { umask(0); };
    ProcessResult open_modes = run({"-o", "d/e/f"}, unmasked);
    EXPECT_TRUE(exited_with(open_modes, 0));
    ASSERT_EQ(stat((dir + "/d/e/f.txt").c_str(), &file), 0);
    ASSERT_EQ(stat((dir + "/d/e").c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 07777, 0644u);
    EXPECT_EQ(folder.st_mode & 07777, 0775u);
}

TEST_F(HangshotTest, DateFlagStampsTheNameWithTheStartTime)
{
    time_t before = time(nullptr);
    ProcessResult result = run({"-d", "-o", dir + "/hang"});
    time_t after = time(nullptr);
    EXPECT_TRUE(exited_with(result, 0));

    std::vector<std::string> names;
    DIR* folder = opendir(dir.c_str());
    while (struct dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    closedir(folder);
    ASSERT_EQ(names.size(), 1u);

    std::vector<std::string> allowed;
    for (time_t t = before; t <= after; ++t) {
        struct tm local;
        localtime_r(&t, &local);
        char name[64];
        strftime(name, sizeof name, "hang-%Y-%m-%d-%H-%M-%S.txt", &local);
        allowed.emplace_back(name);
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), names[0]), allowed.end()) << names[0];
    EXPECT_EQ(read_file(dir + "/" + names[0]), empty_report);
}

// The name's limit: 3996 characters; the rest of the 4096-byte path is for
// the stamp, the extension and the terminator.
TEST_F(HangshotTest, OutputNameOfUpTo3996CharactersIsAccepted)
{
    std::string name = dir;
    while (name.size() + 201 < 3996)
        name += "/" + std::string(200, 'd');
    name += "/" + std::string(3996 - name.size() - 1, 'f');
    ASSERT_EQ(name.size(), 3996u);

    ProcessResult longest = run({"-o", name});
    EXPECT_TRUE(exited_with(longest, 0));
    EXPECT_EQ(read_file(name + ".txt"), empty_report);

    // With -d the stamp and the extension still fit whole.
    time_t before = time(nullptr);
    ProcessResult stamped = run({"-d", "-o", name});
    time_t after = time(nullptr);
    EXPECT_TRUE(exited_with(stamped, 0));
    bool found = false;
    for (time_t t = before; t <= after && !found; ++t) {
        struct tm local;
        localtime_r(&t, &local);
        char stamp[64];
        strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H-%M-%S.txt", &local);
        found = read_file(name + stamp) == empty_report;
    }
    EXPECT_TRUE(found) << "no whole stamped name of 4020 characters";

    std::string too_long = name + "g";
    ProcessResult refused = run({"-o", too_long});
    EXPECT_TRUE(exited_with(refused, 1));
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, begin_record + "naming the report " + too_long + ": 3997 characters, at most 3996\n");
    EXPECT_NE(access((too_long + ".txt").c_str(), F_OK), 0);
}

TEST_F(HangshotTest, UnwritableFolderEndsWithStatus255AndNoDoneRecord)
{
    std::string locked = dir + "/locked";
    mkdir(locked.c_str(), 0555);
    if (!is_root() && access(locked.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user can write a 0555 folder";
    ProcessResult result = run({"-o", locked + "/report"});
    EXPECT_TRUE(exited_with(result, 255));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, begin_record + "opening the report " + locked + "/report.txt: Permission denied\n");
}

TEST_F(HangshotTest, StartedWithDescriptorOneClosedTheReportStillReachesTheFile)
{
    ProcessResult result = run({"-o", dir + "/report"}, with_stdout_closed());
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(read_file(dir + "/report.txt"), empty_report);
    EXPECT_EQ(result.err, begin_record + tools_missing + done_record);
}

// A root collector whose drop to the shell user fails must not go on as
// root. A user namespace makes us root there, with uid 2000 unmapped.
TEST_F(HangshotTest, RootThatCannotDropItsRightsStopsBeforeWritingAnything)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to start the collector as root";
    if (!exited_with(run_program({"/usr/bin/unshare", "--user", "--map-root-user", "/bin/true"}), 0))
        GTEST_SKIP() << "unshare --user is not available here";
    std::vector<std::string> command = {"/usr/bin/unshare", "--user", "--map-root-user"};
    for (const std::string& arg : program_command({hangshot, "-o", dir + "/report"}))
        command.push_back(arg);
    ProcessResult result = run_program(command);
    result.err = without_record_stamps(result.err);
    EXPECT_TRUE(exited_with(result, 1));
    EXPECT_EQ(result.err, begin_record +
                              "setgroups: Operation not permitted\nsetgid: Invalid argument\nsetuid: Invalid argument\n");
    EXPECT_NE(access((dir + "/report.txt").c_str(), F_OK), 0);
}

// A parent may leave SIGALRM blocked with one pending; unblocking it for
// the watchdog must not kill the collector before its report is done.
TEST_F(HangshotTest, PendingAlarmLeftByTheCallerChangesNothing)
{
    ProgramOptions options;
    options.before_exec = [] {
        sigset_t alarm_only;
        sigemptyset(&alarm_only);
        sigaddset(&alarm_only, SIGALRM);
        sigprocmask(SIG_BLOCK, &alarm_only, nullptr);
        raise(SIGALRM);
    };
    ProcessResult result = run({}, options);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, empty_report);
    EXPECT_EQ(result.err, begin_record + tools_missing + done_record);
}

// A report that could not be written is not done: into a full device, a
// pipe whose reader left (with SIGPIPE ignored, so the write fails instead
// of killing us), or a named report on a full file system.
TEST_F(HangshotTest, ReportThatCouldNotBeWrittenEndsWithStatus255AndNoDoneRecord)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void()> before_exec;
        std::string reason;
    };
    std::string report = dir + "/report";
    ASSERT_EQ(symlink("/dev/full", (report + ".txt").c_str()), 0);
    std::vector<Case> cases = {
        {"full device", {}, [] { dup2(open("/dev/full", O_WRONLY), 1); }, "No space left on device"},
        {"reader gone", {},
         [] {
             int ends[2];
             if (pipe(ends) == 0) {
                 close(ends[0]);
                 dup2(ends[1], 1);
             }
             signal(SIGPIPE, SIG_IGN);
         },
         "Broken pipe"},
        // The named report on a file system that is full.
        {"named report", {"-o", report}, nullptr, "No space left on device"},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        options.before_exec = c.before_exec;
        ProcessResult result = run(c.args, options);
        EXPECT_TRUE(exited_with(result, 255)) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, begin_record + tools_missing + "writing the report: " + c.reason + "\n") << c.name;
    }
}

// A FIFO at the report's name: with nobody reading it the run ends at once
// instead of waiting in the open for ever; with a reader the whole report
// goes into it.
TEST_F(HangshotTest, ReportNamedByAFifoIsWrittenOnlyWhileSomeoneReads)
{
    std::string fifo = dir + "/report.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    chmod(fifo.c_str(), 0666);
    ProcessResult unread = run({"-o", dir + "/report"});
    EXPECT_TRUE(exited_with(unread, 255));
    EXPECT_EQ(unread.err, begin_record + "opening the report " + fifo + ": it is a FIFO that no process reads\n");

    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string received;
    std::thread drainer([&] {
        char chunk[4096];
        for (int idle = 0; idle < 1000;) {
            struct pollfd readable = {reader, POLLIN, 0};
            if (poll(&readable, 1, 10) <= 0) {
                ++idle;
                continue;
            }
            ssize_t count = read(reader, chunk, sizeof chunk);
            if (count <= 0)
                break;
            received.append(chunk, static_cast<size_t>(count));
        }
    });
    ProcessResult drained = run({"-o", dir + "/report"});
    drainer.join();
    close(reader);
    EXPECT_TRUE(exited_with(drained, 0));
    EXPECT_EQ(drained.err, begin_record + tools_missing + done_record);
    EXPECT_EQ(received, empty_report);
}

} // namespace
