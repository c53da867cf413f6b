#include "collector/capture.h"

#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/slow_pipe.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using CopierTest = TempFolderTest;

// Every byte value, zero bytes included, over several 32 KiB blocks and a
// partial last one.
std::string binary_content(size_t size)
{
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7919) % 251);
    return content;
}

TEST_F(CopierTest, CopiesEveryByteThenOneNewline)
{
    std::string content = binary_content(3 * 32768 + 1234);
    write_file(dir + "/large", content);
    write_file(dir + "/empty", "");
    for (const auto& [name, expected] : {std::pair{"large", content}, std::pair{"empty", std::string()}}) {
        ProcessResult result = run_in_child([&] { return copy_file((dir + "/" + name).c_str()) == 0 ? 0 : 100; });
        EXPECT_TRUE(exited_with(result, 0)) << name;
        EXPECT_EQ(result.out, expected + "\n") << name;
    }
}

TEST_F(CopierTest, FileThatCannotBeOpenedWritesNothing)
{
    ProcessResult result = run_in_child([&] { return copy_file((dir + "/missing").c_str()) < 0 ? 0 : 100; });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.out, "");
}

// Into a pipe drained slowly while a timer interrupts the writes every
// millisecond: short and interrupted writes must be continued, not dropped.
TEST_F(CopierTest, InterruptedAndShortWritesLoseNothing)
{
    std::string content = binary_content(1 << 20);
    write_file(dir + "/traces", content);
    SeenResult result = run_in_child_seeing([&](std::string& copied) {
        int copy_result = -1;
        copied = through_slow_pipe(
            [&](int fd) {
                dup2(fd, 1);
                copy_result = copy_file((dir + "/traces").c_str());
                close(1);
            },
            true);
        return copy_result == 0 ? 0 : 100;
    }, 60);
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(difference(result.seen, content + "\n"), "");
}

// A FIFO nobody writes would block the open for ever, and a device could
// feed the copy without end: only regular files are copied, anything else
// gets the newline, like a file that fails to read.
TEST_F(CopierTest, AnythingButARegularFileGetsOnlyTheNewline)
{
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    mkdir((dir + "/folder").c_str(), 0700);
    for (const std::string& path : {dir + "/fifo", std::string("/dev/zero"), dir + "/folder"}) {
        ProcessResult result = run_in_child([&] {
            // Bounds what a copier that read the device would write.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {1 << 20, 1 << 20};
            setrlimit(RLIMIT_FSIZE, &limit);
            return copy_file(path.c_str()) < 0 ? 0 : 100;
        }, 10);
        EXPECT_TRUE(exited_with(result, 0)) << path;
        EXPECT_EQ(result.out, "\n") << path;
        EXPECT_EQ(result.err, "") << path;
    }
}

// A report written onto the traces file itself (hangshot -o /data/anr/traces)
// would read its own growing output until the disk is full. The file size
// limit only bounds the damage of a copier that does that.
TEST_F(CopierTest, TheReportItselfIsNeverCopiedIntoItself)
{
    std::string traces = dir + "/traces.txt";
    write_file(traces, "traces\n");
    ProcessResult result = run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        int report = open(traces.c_str(), O_WRONLY | O_APPEND);
        dup2(report, 1);
        close(report);
        return copy_file(traces.c_str()) < 0 ? 0 : 100;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(read_file(traces), "traces\n\n");
    EXPECT_EQ(result.err, "not copying " + traces + ": it is the report itself\n");
}

} // namespace
