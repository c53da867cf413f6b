// ringscribe in the simulated device, recording the host's real kernel log:
// the previous boot's log from the device's /proc/last_kmsg, then lines that
// the test writes to /dev/kmsg, filtered and rotated. This test consumes
// what the kernel log holds, as the recorder does on a device.

#include "tests/device/device.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/texts.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/klog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int rotate_count = 20;

// A process holding /proc/kmsg open (a syslog daemon's kernel input, say)
// consumes the kernel log too and would take our lines away.
std::string other_kernel_log_reader()
{
    DIR* processes = opendir("/proc");
    std::string reader;
    while (struct dirent* process = readdir(processes)) {
        std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* folder = isdigit(static_cast<unsigned char>(process->d_name[0])) ? opendir(fds.c_str()) : nullptr;
        while (struct dirent* fd = folder != nullptr ? readdir(folder) : nullptr) {
            char target[64];
            ssize_t length = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (length > 0 && std::string(target, static_cast<size_t>(length)) == "/proc/kmsg")
                reader = process->d_name;
        }
        if (folder != nullptr)
            closedir(folder);
    }
    closedir(processes);
    return reader;
}

// Every run on this host that consumes the kernel log (this test in each
// build, the main job) takes this lock first, so that none takes another's
// lines. Held until the test process ends; given up waiting for after a
// minute and a half, within the test's bound.
std::string take_kernel_log_lock()
{
    int fd = open("/tmp/hangtools-kernel-log.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return "cannot open /tmp/hangtools-kernel-log.lock";
    for (int wait = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; ++wait) {
        if (wait == 900)
            return "another run has held the kernel log (/tmp/hangtools-kernel-log.lock) for 90 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

std::string kernel_log_unavailable_reason()
{
    if (access("/dev/kmsg", W_OK) != 0)
        return "needs a writable /dev/kmsg to put lines into the kernel log";
    if (klogctl(9, nullptr, 0) < 0) // bytes unread: needs the right to read it
        return "needs the right to read the kernel log (CAP_SYSLOG)";
    std::string reader = other_kernel_log_reader();
    if (!reader.empty())
        return "process " + reader + " reads /proc/kmsg and would consume the lines this test writes";
    return "";
}

bool wait_until(const std::function<bool()>& done, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One open per line: the kernel limits the rate of lines per open file.
void write_kernel_line(const std::string& line)
{
    int fd = open("/dev/kmsg", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
}

class RingscribeOnDevice : public TempFolderTest {
protected:
    void SetUp() override
    {
        std::string reason = device_unavailable_reason();
        if (reason.empty())
            reason = kernel_log_unavailable_reason();
        if (reason.empty())
            reason = take_kernel_log_lock();
        if (reason.empty())
            reason = assemble_device(dir, root);
        if (!reason.empty())
            GTEST_SKIP() << reason;
        mkdir((root + "/sdcard/klog").c_str(), 0775);
    }
    void TearDown() override
    {
        if (recorder > 0) {
            kill(recorder, SIGKILL);
            waitpid(recorder, nullptr, 0);
        }
    }

    void start_recorder(int rotate_kib)
    {
        std::string rotate = "-r" + std::to_string(rotate_kib), count = "-n" + std::to_string(rotate_count);
        std::vector<std::string> command =
            device_command(root, {"/system/bin/ringscribe", "-f", "/sdcard/klog/kmsg", rotate, count});
        std::vector<char*> args;
        for (std::string& arg : command)
            args.push_back(arg.data());
        args.push_back(nullptr);
        recorder = fork();
        if (recorder == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execv(args[0], args.data());
            _exit(127);
        }
    }

    std::string root;
    pid_t recorder = -1;
};

TEST_F(RingscribeOnDevice, RecordsPreviousBootThenFilteredKernelLinesRotated)
{
    // What the kernel holds unread is recorded too: size the files so that
    // all of it, the previous boot's section and our lines fit in the
    // copies, and so that the section alone does not fill a file.
    int unread = klogctl(9, nullptr, 0);
    int rotate_kib = std::max(11, (unread + 65536) / 8192 + 1);
    std::string path = root + "/sdcard/klog/kmsg";
    start_recorder(rotate_kib);
    ASSERT_TRUE(wait_until([&] { return read_file(path).find(end_marker) != std::string::npos ||
                                        access((path + ".1").c_str(), F_OK) == 0; }, 10))
        << "the recorder did not write the previous boot's section";

    // From user space the kernel adds the user facility (1) unless another
    // is given, so the second byte of the prefix is not always the level:
    // <12> (user, 4) and <32> (auth, 0) pass the default threshold 5,
    // <56> (news, 0) and <61> (news, 5) do not.
    const char* prefixes[] = {"<12>", "<56>", "<32>", "<61>"};
    std::string token = "ringscribe-device-test-" + std::to_string(getpid());
    std::vector<std::string> kept;
    for (int i = 0; i < 600; ++i) {
        std::string prefix = prefixes[i % 4];
        std::string text = token + " line " + std::to_string(i) + " " + std::string(40, 'x');
        write_kernel_line(prefix + text + "\n");
        if (prefix[1] < '5')
            kept.push_back(prefix + text);
    }
    ASSERT_TRUE(wait_until([&] { return read_file(path).find(token + " line 598 ") != std::string::npos; }, 10))
        << "the last kept line did not arrive";
    kill(recorder, SIGTERM);
    int status;
    waitpid(recorder, &status, 0);
    recorder = -1;

    // The files oldest to newest.
    std::vector<std::string> files = rotated_contents(path, rotate_count);
    std::string all;
    for (const std::string& file : files)
        all += file;

    // The previous boot's last 10240 bytes, their partial first line dropped.
    std::string last_kmsg = read_file(root + "/proc/last_kmsg");
    std::string tail = last_kmsg.substr(last_kmsg.size() - 10240);
    size_t partial = tail.find('\n') + 1;
    EXPECT_EQ(all.substr(0, start_marker.size() + tail.size() - partial + end_marker.size()),
              start_marker + tail.substr(partial) + end_marker);

    // Our lines, in order, each once, the kernel's time stamp taken out.
    std::vector<std::string> recorded;
    std::regex ours("(<\\d+>)(?:\\[[ .0-9]+\\] )?(" + token + " [^\n]*)\n");
    for (std::sregex_iterator it(all.begin(), all.end(), ours), end; it != end; ++it)
        recorded.push_back((*it)[1].str() + (*it)[2].str());
    EXPECT_EQ(recorded, kept);

    // Each copy was closed right after the line that reached the threshold.
    // The first also counted the previous boot's dropped partial line.
    ASSERT_GE(files.size(), 3u) << "expected rotation with -r" << rotate_kib;
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        const std::string& file = files[i];
        size_t counted = file.size() + (i == 0 ? partial : 0);
        size_t last_line = file.size() - file.rfind('\n', file.size() - 2) - 1;
        EXPECT_EQ(file.back(), '\n');
        EXPECT_GE(counted, rotate_kib * 1024u) << "copy " << files.size() - 1 - i;
        EXPECT_LT(counted - last_line, rotate_kib * 1024u) << "copy " << files.size() - 1 - i;
    }
}

} // namespace
