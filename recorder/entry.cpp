#include "recorder/entry.h"

#include "recorder/output.h"
#include "recorder/previous_boot.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"
#include "recorder/stop_signals.h"

#include "platform/standard_descriptors.h"

#include <android/log.h>
#include <sys/klog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* log_tag = "ringscribe";
constexpr const char* open_failed = "couldn't open output file";
// -r without an attached value.
constexpr int default_rotate_threshold = 100;

[[noreturn]] void refuse_options(const char* program, const char* message)
{
    fputs(message, stderr);
    fprintf(stderr, "Usage: %s [options]\n", program);
    fputs("Not implemented\n", stderr);
    exit(-1);
}

// Only the first character is checked, so "12abc" reads as 12 and a sign
// is refused. A number past the int range counts as the largest int, as it
// does where long is 32 bits; a plain conversion to int would wrap on a
// 64-bit host ("-v4294967295" became -1 and kept no line at all).
int number_option(const char* program, const char* argument, const char* message)
{
    if (!isdigit(static_cast<unsigned char>(argument[0])))
        refuse_options(program, message);
    long value = strtol(argument, nullptr, 10);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

void read_options(int argc, char** argv)
{
    int option;
    while ((option = getopt(argc, argv, "f:r::n:v:")) >= 0) {
        switch (option) {
        case 'f':
            settings.output_path = optarg;
            break;
        case 'r':
            settings.rotate_threshold =
                optarg == nullptr ? default_rotate_threshold
                                  : number_option(argv[0], optarg, "Invalid parameter to -r\n");
            break;
        case 'n':
            settings.rotate_count = number_option(argv[0], optarg, "Invalid parameter to -n\n");
            break;
        case 'v':
            settings.level_threshold = number_option(argv[0], optarg, "Invalid parameter to -v\n");
            break;
        default:
            refuse_options(argv[0], "Unrecognized Option\n");
        }
    }
}

} // namespace

int run_recorder(int argc, char** argv, const char* previous_boot_path)
{
    // Before the output file is opened: it must never become standard error.
    if (open_missing_standard_descriptors() < 0) {
        perror("standard descriptors");
        return -1;
    }
    read_options(argc, argv);
    catch_stop_signals();
    if (open_output() < 0) {
        // Stopped while the open waited (for a FIFO's reader): nothing was
        // recorded, not even the start.
        if (stop_requested() != 0)
            end_with_signal(stop_requested());
        perror(open_failed);
        return -1;
    }
    __android_log_print(ANDROID_LOG_INFO, log_tag, "**** START Kernel Log****\n");
    dump_previous_boot(previous_boot_path);
    RecordingEnd end = record_kernel_log(klogctl);
    int reason = errno;
    if (end == RecordingEnd::output_failed) {
        errno = reason;
        perror(open_failed);
        return -1;
    }
    // What the END record says has ended is on the disk.
    sync_output();
    __android_log_print(ANDROID_LOG_INFO, log_tag, "**** END ****\n");
    if (end == RecordingEnd::stopped)
        end_with_signal(stop_requested());
    // The kernel log can no longer be read (often: no right to read it).
    // That is a failure, not a normal end, but the end is still recorded.
    errno = reason;
    perror("klogctl");
    return 1;
}
