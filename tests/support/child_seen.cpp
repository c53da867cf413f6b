/*
 * Runs a body in a child process and hands its seen text back through a file in a fresh temporary
 * folder. The child opens that file on a descriptor of 100 or more, runs the body and then writes
 * seen there. The parent reads the file once the child has ended and removes the folder. Helpers
 * for file size limits, wait statuses and diffs of large texts follow.
 */
#include "tests/support/child_seen.h"

#include "tests/support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Out of the way of the standard descriptors and of what bodies open.
constexpr int channel_floor = 100;

// A few bytes around at, escaped as GoogleTest prints a string.
std::string excerpt(const std::string& text, size_t at)
{
    // Starts 16 bytes before at, but never below 0, and shows up to 48 bytes: at 100 shows bytes
    // 84 to 131, at 5 shows bytes 0 to 47.
    size_t start = at < 16 ? 0 : at - 16;
    return "[" + std::to_string(start) + "] " + testing::PrintToString(text.substr(start, 48));
}

} // namespace

SeenResult run_in_child_seeing(const std::function<int(std::string& seen)>& body, unsigned timeout_seconds)
{
    std::string dir = make_temp_dir(), path = dir + "/seen";
    SeenResult result;
    static_cast<ProcessResult&>(result) = run_in_child(
        [&] {
            int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // If the open failed, channel is -1, the later write fails and seen comes back empty.
            int channel = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, channel_floor);
            close(opened);
            std::string seen;
            int code = body(seen);
            // The limit is lifted before seen is written, so a low limit left by the body cannot
            // cut the text short.
            limit_file_size(RLIM_INFINITY); // a body may leave a low one behind
            for (size_t done = 0, wrote; done < seen.size(); done += wrote) {
                ssize_t result = write(channel, seen.data() + done, seen.size() - done);
                // A zero-byte write or any error other than EINTR gives up; on EINTR, wrote is 0,
                // so done stays put and the write is retried.
                if (result == 0 || (result < 0 && errno != EINTR))
                    break;
                wrote = result > 0 ? static_cast<size_t>(result) : 0;
            }
            return code;
        },
        timeout_seconds);
    result.seen = read_file(path);
    remove_tree(dir);
    return result;
}

void limit_file_size(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // The soft limit cannot exceed the hard one, so bytes is clamped to rlim_max; RLIM_INFINITY
    // therefore restores the hard limit.
    limit.rlim_cur = std::min(bytes, limit.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
}

std::string describe_status(int status)
{
    if (WIFEXITED(status))
        return "exited " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string difference(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return "";
    size_t at = 0;
    // at stops at the first differing byte, or at the shorter length when one text starts the
    // other: "abc" against "abcd" gives 3.
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return std::to_string(actual.size()) + " bytes where " + std::to_string(expected.size()) +
           " were expected; first difference at byte " + std::to_string(at) + ": got " + excerpt(actual, at) +
           ", expected " + excerpt(expected, at);
}
