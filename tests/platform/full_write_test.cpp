// The one write path of both programs: every byte out, or the error that
// stopped it with what did go out.

#include "platform/full_write.h"

#include "tests/support/child_seen.h"
#include "tests/support/slow_pipe.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

// A pipe drained a few hundred bytes at a time takes each write only in
// part; a signal every millisecond without SA_RESTART interrupts the
// writes; a pipe handed over non-blocking says EAGAIN whenever it is full.
TEST(WriteFully, EveryByteGoesOutWhateverTheDescriptorAndTheSignals)
{
    const std::string data = binary_content(1 << 20);
    for (bool non_blocking : {false, true}) {
        for (bool signal_storm : {false, true}) {
            SeenResult result = run_in_child_seeing([&](std::string& seen) {
                ssize_t returned = 0;
                size_t written = 0;
                seen = through_slow_pipe(
                    [&](int fd) {
                        if (non_blocking)
                            fcntl(fd, F_SETFL, O_NONBLOCK);
                        returned = write_fully(fd, data.data(), data.size(), &written);
                    },
                    signal_storm);
                return returned == static_cast<ssize_t>(data.size()) && written == data.size() ? 0 : 1;
            }, 60);
            std::string what = std::string(non_blocking ? "non-blocking" : "blocking") +
                               (signal_storm ? ", signal storm" : "");
            EXPECT_TRUE(exited_with(result, 0)) << what << ": the length, and every byte counted";
            EXPECT_EQ(difference(result.seen, data), "") << what;
        }
    }
}

// An error stops the write: its -1 and errno, and the bytes that went out
// before it (a full disk after some of them).
TEST(WriteFully, ErrorStopsTheWriteAndSaysHowFarItGot)
{
    TempFolder folder;
    std::string file = folder.path + "/limited";
    struct Case {
        const char* what;
        std::function<int()> open_target;
        int error;
        size_t written;
    } cases[] = {
        {"full device", [] { return open("/dev/full", O_WRONLY); }, ENOSPC, 0},
        {"reader gone",
         [] {
             int ends[2];
             return pipe(ends) == 0 && close(ends[0]) == 0 ? ends[1] : -1;
         },
         EPIPE, 0},
        {"file size limit after 1000 bytes",
         [&] {
             limit_file_size(1000);
             return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         },
         EFBIG, 1000},
    };
    const std::string data = binary_content(3000);
    for (const Case& c : cases) {
        SeenResult result = run_in_child_seeing([&](std::string& seen) {
            signal(SIGPIPE, SIG_IGN);
            int fd = c.open_target();
            size_t written = 99;
            ssize_t returned = write_fully(fd, data.data(), data.size(), &written);
            seen = std::to_string(returned) + " " + strerror(errno) + ", " + std::to_string(written) + " written";
            return 0;
        });
        EXPECT_EQ(result.seen, "-1 " + std::string(strerror(c.error)) + ", " + std::to_string(c.written) + " written")
            << c.what;
    }
}

} // namespace
