// The whole program, built over a kernel log scripted on standard input.

#include "tests/recorder/recording.h"
#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string program = RINGSCRIBE_SCRIPTED_PATH;
const std::string end_of_script = end_record + "klogctl: Input/output error\n";
const std::string usage = "Usage: " + program + " [options]\nNot implemented\n";

// Refused options and outputs end the run with 255 before anything is
// read. Otherwise the kept lines go to standard output, or with -f into a
// file rotated at the threshold (1600 lines of 64 bytes are 100 KiB), until
// the read fails (status 1). The level is read up to its first non-digit
// (';' is 11, '<' 12); past the int range it is the largest int, so every
// line passes. Started without standard error, the file must not take its
// number and get the records.
TEST(Ringscribe, RecordsTheKeptLinesUntilTheReadFailsOrRefusesItsOptions)
{
    const std::string kept = "<3>kept\n<5>dropped\n<4>kept too\n";
    struct Case {
        std::vector<std::string> args;
        bool into_file;
        std::string kernel_log;
        int status;
        std::string out, err;
        Files files = {}; // with -f: the recording
        bool close_stderr = false;
    } cases[] = {
        {{"-n", "x"}, false, kept, 255, "", "Invalid parameter to -n\n" + usage},
        {{"-v", "-1"}, false, kept, 255, "", "Invalid parameter to -v\n" + usage},
        {{"-rx"}, false, kept, 255, "", "Invalid parameter to -r\n" + usage},
        {{"-q"}, false, kept, 255, "", program + ": invalid option -- 'q'\nUnrecognized Option\n" + usage},
        {{"-f"}, false, kept, 255, "", program + ": option requires an argument -- 'f'\nUnrecognized Option\n" + usage},
        {{"-f", "/nonexistent-folder/log"}, false, kept, 255, "", "couldn't open output file: No such file or directory\n"},
        {{}, false, kept, 1, "<3>kept\n<4>kept too\n", start_record + end_of_script},
        {{"-v12abc"}, false, "<9>nine\n<;>eleven\n<<>twelve\n", 1, "<9>nine\n<;>eleven\n", start_record + end_of_script},
        {{"-v4294967295"}, false, "<7>seven\n<\xff>high\n", 1, "<7>seven\n<\xff>high\n", start_record + end_of_script},
        {{"-r"}, true, lines64(0, 1700), 1, "", start_record + end_of_script,
         {{"log.1", lines64(0, 1600)}, {"log", lines64(1600, 1700)}}},
        {{"-r", "50"}, true, lines64(0, 1700), 1, "", start_record + end_of_script,
         {{"log.1", lines64(0, 1600)}, {"log", lines64(1600, 1700)}}},
        {{"-r50"}, true, lines64(0, 1700), 1, "", start_record + end_of_script,
         {{"log.2", lines64(0, 800)}, {"log.1", lines64(800, 1600)}, {"log", lines64(1600, 1700)}}},
        {{"-r0"}, true, lines64(0, 1700), 1, "", start_record + end_of_script, {{"log", lines64(0, 1700)}}},
        {{}, true, "<3>kept\n<6>dropped\n", 1, "", "", {{"log", "<3>kept\n"}}, true},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::vector<std::string> args = {program};
        if (c.into_file)
            args.insert(args.end(), {"-f", folder.path + "/log"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string what = testing::PrintToString(args);
        ProgramOptions options;
        options.input = c.kernel_log;
        options.close_stderr = c.close_stderr;
        ProcessResult result = run_program(args, options);
        EXPECT_TRUE(exited_with(result, c.status)) << what;
        EXPECT_EQ(result.out, c.out) << what;
        EXPECT_EQ(without_record_stamps(result.err), c.err) << what;
        EXPECT_EQ(folder_files(folder.path), c.files) << what;
    }
}

// A stop signal while a line is written into a FIFO nobody drains (the
// write blocked half-way) lets the line finish, records the end and ends
// with the signal's status, also when the caller left it blocked; the same
// signal again ends the recorder at once. A SIGHUP left ignored (nohup)
// stays so. Stopped while its open waits for the FIFO's reader, it has
// recorded nothing, not even the start; an alarm the caller left running
// only makes it open again.
TEST(Ringscribe, StopSignalMidWriteFinishesTheLineAndEndsWithTheSignal)
{
    std::string line = "<3>" + std::string(100000, 'w') + "\n";
    auto killed_by = [](int signal) { return "killed by signal " + std::to_string(signal); };
    enum When { mid_write, twice_mid_write, in_the_open, reader_late };
    auto blocked = [] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, nullptr);
    };
    struct Case {
        const char* what;
        int signal; // 0: none
        When when;
        std::function<void()> inherited;
        std::string status, err;
    } cases[] = {
        {"SIGTERM", SIGTERM, mid_write, nullptr, killed_by(SIGTERM), start_record + end_record},
        {"SIGINT", SIGINT, mid_write, nullptr, killed_by(SIGINT), start_record + end_record},
        {"SIGHUP", SIGHUP, mid_write, nullptr, killed_by(SIGHUP), start_record + end_record},
        {"SIGHUP ignored", SIGHUP, mid_write, [] { signal(SIGHUP, SIG_IGN); }, "exited 1", start_record + end_of_script},
        {"SIGTERM blocked", SIGTERM, mid_write, blocked, killed_by(SIGTERM), start_record + end_record},
        {"SIGTERM twice", SIGTERM, twice_mid_write, nullptr, killed_by(SIGTERM), start_record},
        {"SIGTERM in the open", SIGTERM, in_the_open, nullptr, killed_by(SIGTERM), ""},
        {"an alarm in the open", 0, reader_late, [] { alarm(1); }, "exited 1", start_record + end_of_script},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::string fifo = folder.path + "/fifo", pid_file = folder.path + "/pid";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        bool reader_first = c.when == mid_write || c.when == twice_mid_write;
        int reader = reader_first ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        int room = reader_first ? fcntl(reader, F_GETPIPE_SZ) : 0;
        std::string received;
        std::thread stopper([&] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int held = 0;
            while ((read_file(pid_file).empty() || (ioctl(reader, FIONREAD, &held) == 0 && held < room)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pid_t recorder = std::stoi("0" + read_file(pid_file));
            if (recorder <= 0) {
                ADD_FAILURE() << "the recorder never started";
                return;
            }
            if (!reader_first)
                std::this_thread::sleep_for(std::chrono::milliseconds(c.when == reader_late ? 1500 : 300));
            if (c.signal != 0)
                kill(recorder, c.signal);
            if (c.when == twice_mid_write) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                kill(recorder, c.signal);
                // Dead before the reader drains: room in the pipe would let
                // a write that is still under way go on.
                ended_soon(recorder);
            }
            if (c.when == reader_late)
                reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader >= 0)
                received = drain(reader);
        });
        ProgramOptions options;
        options.input = line;
        options.before_exec = [&] {
            for (int stop : {SIGTERM, SIGINT, SIGHUP})
                signal(stop, SIG_DFL);
            if (c.inherited)
                c.inherited();
            // The program keeps this process's id.
            write_file(pid_file, std::to_string(getpid()));
        };
        ProcessResult result = run_program({program, "-f", fifo}, options);
        stopper.join();
        if (reader >= 0)
            close(reader);
        std::string expected = c.when == in_the_open ? "" : c.when == twice_mid_write ? line.substr(0, room) : line;
        EXPECT_EQ(difference(received, expected), "") << c.what;
        EXPECT_FALSE(result.timed_out) << c.what;
        EXPECT_EQ(describe_status(result.status), c.status) << c.what;
        EXPECT_EQ(without_record_stamps(result.err), c.err) << c.what;
    }
}

} // namespace
