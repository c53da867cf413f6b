// Fuzzes the previous-boot dump with arbitrary log contents and sizes, from
// empty to far past the 10240 bytes it reads (files of several GiB, mostly
// holes), checking the section's exact bytes and the count against a plain
// model: the last 10240 bytes, the first line dropped unless a zero byte
// comes before the first newline or there is none, each marker line with its
// zero byte, and the count grown by the bytes read plus both markers.
//
// Input: a mode byte, a 4-byte padding number, a 2-byte count start, the
// padding pattern, then the bytes that end the log. The mode's low two bits
// choose the padding put before those bytes: none, up to 32 KiB, up to
// 16 MiB, or up to 16 GiB; bit 2 starts the count near 2^31, where a 32-bit
// count would wrap; the high four bits give the pattern's length less one.

#include "fuzz/fuzz_support.h"
#include "tests/recorder/recording.h"

#include "recorder/output.h"
#include "recorder/previous_boot.h"
#include "recorder/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

using namespace std::string_literals;

constexpr size_t tail_size = 10240;
const std::string start_marker = "*** Dump lastkmsg ****\n\0"s;
const std::string end_marker = "*** Dump lastkmsg End ****\n\0"s;

// An unnamed file, reopened by the dump through its /proc/self/fd name,
// and the output's folder.
int log_fd = -1;
std::string log_path;
std::string output_path;

void prepare_files()
{
    if (log_fd >= 0)
        return;
    log_fd = open("/tmp", O_TMPFILE | O_RDWR, 0600);
    FUZZ_CHECK(log_fd >= 0, "an unnamed file in /tmp");
    log_path = "/proc/self/fd/" + std::to_string(log_fd);
    output_path = output_in_temp_folder();
}

std::string expected_section(const std::string& tail)
{
    if (tail.empty())
        return "";
    size_t skipped = 0;
    for (size_t i = 0; i < tail.size() && tail[i] != '\0'; ++i) {
        if (tail[i] == '\n') {
            skipped = i + 1;
            break;
        }
    }
    return start_marker + tail.substr(skipped) + end_marker;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FUZZ_CHECK(start_marker.size() == 24 && end_marker.size() == 28, "marker lengths");
    prepare_files();
    InputCursor input{data, size};
    unsigned mode = input.byte();
    unsigned long long padding = input.number(4);
    switch (mode & 3) {
    case 0: padding = 0; break;
    case 1: padding %= 32768; break;
    case 2: padding %= 1 << 24; break;
    default: padding *= 4; break;
    }
    long long start = (mode & 4) ? INT_MAX - static_cast<long long>(input.number(2)) : input.number(2);
    std::string pattern = input.take((mode >> 4) + 1);
    if (pattern.empty())
        pattern = "p";
    std::string ending = input.take(input.size);

    // Only the last 10240 bytes of the padding are written; what lies
    // before them is a hole that the dump never reads.
    size_t written_padding = padding < tail_size ? padding : tail_size;
    std::string written;
    while (written.size() < written_padding)
        written += pattern;
    written.resize(written_padding);
    written += ending;
    off_t log_size = static_cast<off_t>(padding + ending.size());
    FUZZ_CHECK(ftruncate(log_fd, 0) == 0, "emptying the log");
    FUZZ_CHECK(pwrite(log_fd, written.data(), written.size(), log_size - static_cast<off_t>(written.size())) ==
                   static_cast<ssize_t>(written.size()),
               "writing the log");

    size_t count = log_size < static_cast<off_t>(tail_size) ? static_cast<size_t>(log_size) : tail_size;
    std::string tail = written.substr(written.size() - count);

    settings = RecorderSettings{};
    settings.output_path = output_path.c_str();
    unlink(output_path.c_str());
    int output_fd = lowest_free_descriptor();
    FUZZ_CHECK(open_output() == 0, "the output opened");
    count_output_bytes(static_cast<off_t>(start));
    dump_previous_boot(log_path.c_str());

    FUZZ_CHECK(read_whole_file(output_path) == expected_section(tail), "the section's bytes");
    long long counted = count == 0 ? start : start + static_cast<long long>(count) + 52;
    FUZZ_CHECK(counted_bytes(counted) == counted, "output size count");
    unlink((output_path + ".1").c_str());
    close_output_from(output_fd);
    return 0;
}
