#include <gtest/gtest.h>
#include "collector/device_state.h"
#include "collector/dump_directory.h"
#include "collector/write_pattern.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>

namespace {

ProcessResult dump_in_child(const std::string& path)
{
    return run_in_child([&] {
        // Root reads any file; the unreadable-file case needs an ordinary user.
        if (geteuid() == 0 && setuid(65534) != 0)
            return 99;
        dump_directory(path.c_str());
        return 0;
    });
}

} // namespace

// Only regular files, each with the copier's newline and the dump's own: no
// sub-folder, link, FIFO (it would block) or device (it would never end).
// An unreadable file gets the dump's newline; a folder that cannot be
// opened, a message. Under a low descriptor limit no file is lost to a leak.
TEST(DumpDirectory, CopiesRegularFilesOnlyEachWithTwoNewlines)
{
    TempFolder folder;
    const std::string& dir = folder.path;
    write_file(dir + "/a", "alpha");
    write_file(dir + "/b", "beta");
    mkdir((dir + "/sub").c_str(), 0777);
    write_file(dir + "/sub/inner", "inner");
    ASSERT_EQ(symlink((dir + "/a").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0666), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((dir + "/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
    }

    ProcessResult result = dump_in_child(dir);
    EXPECT_TRUE(exited_with(result, 0));
    // The folder's own order decides which comes first.
    EXPECT_TRUE(result.out == "alpha\n\nbeta\n\n" || result.out == "beta\n\nalpha\n\n") << result.out;
    EXPECT_EQ(result.err, "");

    chmod((dir + "/b").c_str(), 0);
    remove((dir + "/a").c_str());
    result = dump_in_child(dir);
    EXPECT_EQ(result.out, "\n") << "an unopenable file gets only the dump's newline";

    result = dump_in_child(dir + "/missing");
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "could not open directory " + dir + "/missing\n");

    std::string expected;
    for (int i = 0; i < 40; ++i) {
        write_file(dir + "/sub/" + std::to_string(i), "x");
        expected += "x\n\n";
    }
    remove((dir + "/sub/inner").c_str());
    result = run_in_child([&] {
        struct rlimit limit = {12, 12};
        setrlimit(RLIMIT_NOFILE, &limit);
        dump_directory((dir + "/sub").c_str());
        return 0;
    });
    EXPECT_EQ(result.out, expected) << "under a low descriptor limit";
}

TEST(DumpDirectory, SkipsEntryWhosePathWouldBeCut)
{
    TempFolder base;
    std::string dir = base.path;
    while (dir.size() < 3850) {
        dir += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    }
    // Joined, the long name makes exactly 4096 characters: one more than
    // the buffer holds with its terminator. Cut, it would be the short one.
    std::string long_name(4096 - dir.size() - 1, 'f');
    std::string short_name = long_name.substr(0, 4095 - dir.size() - 1);
    write_file(dir + "/" + short_name, "short");
    int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int fd = openat(folder, long_name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "long", 4), 4);
    close(fd);

    ProcessResult result = dump_in_child(dir);
    EXPECT_EQ(result.out, "short\n\n");
    EXPECT_EQ(result.err, "skipping " + dir + "/" + long_name + ": path too long\n");

    unlinkat(folder, long_name.c_str(), 0);
    close(folder);
}

// Each value as text, at most its first nine characters, then a sleep of
// value + pause milliseconds (in 64 bits: two large ints would wrap to a
// negative time and not sleep at all), until a zero value or pause. A
// signal does not cut a sleep short.
TEST(WritePattern, WritesValuesAndSleepsUntilAZeroValueOrPause)
{
    auto timer_signal_in = [](long microseconds) {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigaction(SIGALRM, &action, nullptr); // no SA_RESTART: the signal cuts the sleep
        struct itimerval timer = {};
        timer.it_value.tv_usec = microseconds;
        setitimer(ITIMER_REAL, &timer, nullptr);
    };
    struct Case {
        std::vector<PatternStep> pattern;
        std::string out;
        double at_least_seconds;
        bool still_sleeping = false; // at the 1-second bound
        bool signal = false;
    } cases[] = {
        {{{100, 0}, {7, 0}}, "100", 0},
        {{{0, 10}, {7, 0}}, "", 0},
        {{{1234567890, 0}}, "123456789", 0},
        {{{100, 50}, {200, 0}, {7, 0}}, "100200", 0.150},
        {{{100, 200}, {1, 0}}, "1001", 0.300, false, true},
        {{{INT_MAX, 1}, {7, 0}}, "214748364", 0, true},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        ProcessResult result = run_in_child([&] {
            if (c.signal)
                timer_signal_in(50000);
            write_pattern(1, c.pattern.data());
            return 0;
        }, c.still_sleeping ? 1 : 20);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.timed_out, c.still_sleeping) << c.out;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took.count(), c.at_least_seconds) << c.out;
    }
}

TEST(Properties, ListAndSinglePropertyFormats)
{
    ProcessResult result = run_in_child([] {
        __system_property_set("ro.product.model", "Phone");
        __system_property_set("sys.boot_completed", "1");
        __system_property_set("ro.product.model", "Phone 2");
        list_properties();
        print_property("sys.boot_completed");
        print_property("no.such.name");
        return 0;
    });
    EXPECT_EQ(result.out,
              "[ro.product.model]: [Phone 2]\n"
              "[sys.boot_completed]: [1]\n"
              "sys.boot_completed=1\n"
              "no.such.name=\n");
}

TEST(PrintDate, FixedTimeInAFixedZone)
{
    SeenResult result = run_in_child_seeing([](std::string& length) {
        setenv("TZ", "JST-9", 1);
        tzset();
        time_t when = 1000000000;
        struct tm local;
        localtime_r(&when, &local);
        length = std::to_string(print_date("Now: ", &local));
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.seen, "34") << "print_date returns the printed length";
    EXPECT_EQ(result.out, "Now: Sun Sep  9 10:46:40 JST 2001\n");
}
