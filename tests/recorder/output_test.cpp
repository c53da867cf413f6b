#include "recorder/output.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"

#include "tests/recorder/kernel_lines.h"
#include "tests/support/child_seen.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

class Output : public TempFolderTest {
protected:
    void SetUp() override
    {
        path = dir + "/log";
        settings = RecorderSettings{};
        settings.output_path = path.c_str();
    }
    void TearDown() override
    {
        if (settings.output_fd > 2)
            close(settings.output_fd);
    }

    void handle_lines(int first, int end)
    {
        for (int number = first; number < end; ++number)
            handle_line(line64(number).data(), 64);
    }

    // Every file of the folder with its content.
    std::map<std::string, std::string> files()
    {
        std::vector<std::pair<std::string, std::string>> found = read_rotated(dir + "/log", 5);
        return std::map<std::string, std::string>(found.begin(), found.end());
    }

    std::string path;
};

TEST_F(Output, RotatesRightAfterTheLineThatReachesTheThreshold)
{
    settings.rotate_threshold = 1;
    open_output();
    handle_lines(0, 20);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"log", lines64(16, 20)},
                                                           {"log.1", lines64(0, 16)}}));
    EXPECT_EQ(settings.output_size, 4 * 64);
}

TEST_F(Output, RenameChainShiftsEveryCopyAndSkipsGaps)
{
    struct Case {
        std::map<std::string, std::string> before, after;
    } cases[] = {
        {{{"log", "live"}, {"log.1", "one"}, {"log.2", "two"}, {"log.3", "three"}, {"log.4", "four"}},
         {{"log", ""}, {"log.1", "live"}, {"log.2", "one"}, {"log.3", "two"}, {"log.4", "three"}}},
        {{{"log", "live"}, {"log.1", "one"}, {"log.3", "three"}},
         {{"log", ""}, {"log.1", "live"}, {"log.2", "one"}, {"log.4", "three"}}},
    };
    for (const Case& c : cases) {
        for (const auto& [name, content] : files())
            unlink((dir + "/" + name).c_str());
        for (const auto& [name, content] : c.before)
            write_file(dir + "/" + name, content);
        SeenResult result = run_in_child_seeing([](std::string& counted) {
            open_output();
            rotate_output();
            counted = std::to_string(settings.output_size);
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0));
        EXPECT_EQ(result.seen, "0") << "the count restarts from 0";
        EXPECT_EQ(result.err, "") << "a missing copy is no error";
        EXPECT_EQ(files(), c.after);
    }
}

TEST_F(Output, FailedRenameIsReportedAndRotationGoesOn)
{
    write_file(path, "live");
    write_file(path + ".1", "one");
    write_file(path + ".3", "three");
    // A file cannot replace a folder that holds something.
    mkdir((path + ".4").c_str(), 0700);
    write_file(path + ".4/keep", "");
    ProcessResult result = run_in_child([] {
        open_output();
        rotate_output();
        return 0;
    });
    EXPECT_EQ(result.err, "while rotating log files: Is a directory\n");
    EXPECT_EQ(read_file(path + ".4/keep"), "");
    std::map<std::string, std::string> after = files();
    after.erase("log.4");
    EXPECT_EQ(after, (std::map<std::string, std::string>{
                         {"log", ""}, {"log.1", "live"}, {"log.2", "one"}, {"log.3", "three"}}));
}

TEST_F(Output, RotateCountZeroReopensTheSameFile)
{
    settings.rotate_count = 0;
    settings.rotate_threshold = 1;
    open_output();
    handle_lines(0, 20);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"log", lines64(0, 20)}}));
    EXPECT_EQ(settings.output_size, 4 * 64);
}

TEST_F(Output, SecondStartAppendsAndCountsFromTheFileSize)
{
    write_file(path, lines64(0, 10));
    settings.rotate_threshold = 1;
    open_output();
    EXPECT_EQ(settings.output_size, 640);
    handle_lines(10, 20);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"log", lines64(16, 20)},
                                                           {"log.1", lines64(0, 16)}}));
}

TEST_F(Output, FilesPastTwoAndFourGibAreAppendedToAndRotateAfterTheirNextLine)
{
    // Sparse files: just past 2 GiB the low 32 bits read as a negative size,
    // just past 4 GiB as a tiny one; a 32-bit off_t could not even stat them.
    // The size counts as 2^31 - 1, which reaches any threshold, even one of
    // 3 GiB that no 32-bit count could otherwise reach.
    struct {
        long long size;
        int threshold_kib;
    } cases[] = {{(2LL << 30) + 1, 100}, {3LL << 30, 3 << 20}, {(4LL << 30) + 1, 100}};
    for (auto [size, threshold_kib] : cases) {
        write_file(path, "");
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        settings.rotate_threshold = threshold_kib;
        open_output();
        EXPECT_EQ(settings.output_size, INT_MAX) << size;
        handle_lines(0, 1);
        struct stat rotated;
        ASSERT_EQ(stat((path + ".1").c_str(), &rotated), 0);
        EXPECT_EQ(rotated.st_size, size + 64) << size;
        int fd = open((path + ".1").c_str(), O_RDONLY);
        char appended[64];
        EXPECT_EQ(pread(fd, appended, sizeof appended, size), 64);
        close(fd);
        EXPECT_EQ(std::string(appended, sizeof appended), line64(0)) << size;
        EXPECT_EQ(read_file(path), "");
        close(settings.output_fd);
        unlink((path + ".1").c_str());
    }
}

TEST_F(Output, WithoutOutputPathNothingRotatesAndTheCountSaturates)
{
    std::string sink = dir + "/stdout";
    settings.output_path = nullptr;
    settings.rotate_threshold = 1;
    open_output();
    EXPECT_EQ(settings.output_fd, 1);
    settings.output_fd = open(sink.c_str(), O_WRONLY | O_CREAT, 0600);
    handle_lines(0, 20);
    EXPECT_EQ(settings.output_size, 20 * 64);
    settings.output_size = INT_MAX - 10;
    handle_lines(20, 21);
    EXPECT_EQ(settings.output_size, INT_MAX);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{}));
    EXPECT_EQ(read_file(sink), lines64(0, 21));
}

TEST_F(Output, LineLostToAWriteErrorIsStillCounted)
{
    settings.output_fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(settings.output_fd, 0);
    handle_lines(0, 3);
    EXPECT_EQ(settings.output_size, 3 * 64);
}

// A line the file could take only part of (here the file size limit, as a
// full disk would) is taken back out: the next line must not be appended
// to a fragment. Both for the recorder's own file and for a standard output
// redirected to a file without O_APPEND, which must not be left a hole.
TEST_F(Output, LineThatCannotBeWrittenWholeIsTakenBackOut)
{
    std::string redirected = dir + "/stdout";
    for (bool own_file : {true, false}) {
        SeenResult result = run_in_child_seeing([&](std::string& counted) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {10 * 64 + 30, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            if (own_file) {
                open_output();
            } else {
                settings.output_path = nullptr;
                settings.output_fd = open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            }
            handle_lines(0, 12);
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            handle_lines(12, 14);
            counted = std::to_string(settings.output_size);
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << own_file;
        EXPECT_EQ(result.seen, std::to_string(14 * 64)) << own_file << ": lost lines still count";
        EXPECT_EQ(read_file(own_file ? path : redirected), lines64(0, 10) + lines64(12, 14)) << own_file;
    }
}

// A FIFO or device named with -f is kept and written on: rotating it would
// rename the node and put a plain file in its place.
TEST_F(Output, OutputThatIsNoRegularFileIsNeverRotated)
{
    std::vector<std::string> nodes = {dir + "/fifo"};
    ASSERT_EQ(mkfifo(nodes[0].c_str(), 0600), 0);
    if (geteuid() == 0 && mknod((dir + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        nodes.push_back(dir + "/null");
    for (const std::string& node : nodes) {
        // The reader is there before the recorder opens the FIFO.
        int reader = open(node.c_str(), O_RDONLY | O_NONBLOCK);
        ProcessResult result = run_in_child([&] {
            settings.output_path = node.c_str();
            settings.rotate_threshold = 1;
            open_output();
            handle_lines(0, 40);
            return 0;
        });
        EXPECT_TRUE(exited_with(result, 0)) << node;
        EXPECT_EQ(result.err, "") << node;
        struct stat status;
        ASSERT_EQ(stat(node.c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode)) << node;
        EXPECT_NE(access((node + ".1").c_str(), F_OK), 0) << node;
        if (S_ISFIFO(status.st_mode)) {
            std::string received(40 * 64 + 1, '\0');
            received.resize(static_cast<size_t>(std::max<ssize_t>(0, read(reader, &received[0], received.size()))));
            EXPECT_EQ(received, lines64(0, 40));
        }
        close(reader);
    }
}

// Each rotation closes the old descriptor: under a low descriptor limit a
// leak would soon make the reopen fail and stop the recorder.
TEST_F(Output, ManyRotationsUnderALowDescriptorLimit)
{
    settings.rotate_count = 1;
    settings.rotate_threshold = 1;
    ProcessResult result = run_in_child([&] {
        struct rlimit limit = {16, 16};
        setrlimit(RLIMIT_NOFILE, &limit);
        open_output();
        handle_lines(0, 16 * 100 + 3);
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0)) << result.err;
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"log", lines64(1600, 1603)},
                                                           {"log.1", lines64(1584, 1600)}}));
}

} // namespace
