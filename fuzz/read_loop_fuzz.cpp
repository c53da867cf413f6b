// Fuzzes the recorder's read loop with arbitrary sequences of kernel-log
// reads, checking its output against a plain model of the line rules: every
// complete kept line is written once, whole and in order, as soon as its
// newline arrives; nothing else is written; the count matches; a buffer that
// fills up without a newline goes out as one line, and the rest of that line
// follows its decision; the count, and rotation wherever it reaches the
// threshold (-n 0: the same file goes on, so all of it stays in one file);
// and the kept lines of a read go out in one write call (a full buffer's
// piece is the only call of its read), split only where a rotation falls,
// so there are no more calls than reads and rotations.
//
// Input: a threshold byte, a settings byte (rotation threshold), then reads
// until the input ends:
//   0b00LLLLLL            a read of L bytes taken from the input
//   0b01LLLLLL, M         a read of L*256+M bytes taken from the input
//   0b1FxxPPPP, [N N], pattern of P+1 bytes
//                         a read repeating the pattern over all the room (F)
//                         or over N*8 bytes
// Every read is cut to the room the loop asks for.

#include "fuzz/fuzz_support.h"
#include "tests/recorder/recording.h"

#include "recorder/output.h"
#include "recorder/read_loop.h"
#include "recorder/settings.h"

#include <sys/stat.h>
#include <sys/syscall.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t buffer_size = 131072;
// Bounds the work per input; a few full buffers are still possible.
constexpr size_t most_delivered = 4 * buffer_size;

InputCursor input{nullptr, 0};
// Reads that delivered bytes, and write calls to the output while the loop
// runs.
size_t reads;
size_t output_calls;
bool counting_calls;
int threshold;
std::string output_path;
size_t delivered;
char* buffer_start;
// The model: bytes read but not yet part of a complete line, and what the
// output must hold.
std::string pending;
std::string expected;
// The count since the last rotation, and the rotations.
long long counted;
size_t rotations;

// The rule, stated on its own: a line of at least 3 bytes whose second
// byte comes before the character '0' + threshold. So a byte below '0'
// passes every threshold from 0 up, and a high byte is no small number.
bool kept(const std::string& line)
{
    return line.size() >= 3 && static_cast<unsigned char>(line[1]) < '0' + threshold;
}

// A line longer than the buffer: its first buffer-full decides for all of it.
enum { whole_lines, keeping_rest, dropping_rest } long_line;

// A kept line (or piece) is written, counted, and rotates the file when the
// count reaches the threshold.
void model_write(const std::string& line)
{
    expected += line;
    counted += static_cast<long long>(line.size());
    if (settings.rotate_threshold > 0 && counted / 1024 >= settings.rotate_threshold) {
        ++rotations;
        counted = 0;
    }
}

void model_read(const std::string& data)
{
    pending += data;
    size_t line_start = 0;
    size_t newline;
    while ((newline = pending.find('\n', line_start)) != std::string::npos) {
        std::string line = pending.substr(line_start, newline + 1 - line_start);
        if (long_line == whole_lines ? kept(line) : long_line == keeping_rest)
            model_write(line);
        long_line = whole_lines;
        line_start = newline + 1;
    }
    pending.erase(0, line_start);
    if (pending.size() == buffer_size) {
        if (long_line == whole_lines)
            long_line = kept(pending) ? keeping_rest : dropping_rest;
        if (long_line == keeping_rest)
            model_write(pending);
        pending.clear();
    }
}

std::string next_read(size_t room)
{
    unsigned op = input.byte();
    size_t length;
    if ((op & 0x80) == 0) {
        length = op & 0x3f;
        if (op & 0x40)
            length = length << 8 | input.byte();
        return input.take(length < room ? length : room);
    }
    length = (op & 0x40) ? room : input.number(2) * 8;
    std::string pattern = input.take((op & 0x0f) + 1);
    if (pattern.empty())
        pattern = "x";
    if (length > room)
        length = room;
    std::string data;
    data.reserve(length);
    while (data.size() < length)
        data += pattern;
    data.resize(length);
    return data;
}

int fuzzed_read(int action, char* buffer, int room)
{
    FUZZ_CHECK(action == 2, "the loop reads and consumes");
    if (buffer_start == nullptr)
        buffer_start = buffer;
    // The loop asks for exactly the room left after the unfinished line,
    // which it keeps unchanged at the buffer start.
    FUZZ_CHECK(room > 0 && static_cast<size_t>(room) == buffer_size - pending.size(), "room asked");
    FUZZ_CHECK(buffer == buffer_start + pending.size(), "read position");
    FUZZ_CHECK(memcmp(buffer_start, pending.data(), pending.size()) == 0, "carried bytes kept");
    // Every complete kept line is out before the next read.
    struct stat status;
    FUZZ_CHECK(stat(output_path.c_str(), &status) == 0 && static_cast<size_t>(status.st_size) == expected.size(),
               "lines written as soon as complete");

    if (input.empty() || delivered >= most_delivered) {
        errno = EIO;
        return -1;
    }
    std::string data = next_read(static_cast<size_t>(room));
    reads += data.empty() ? 0 : 1;
    memcpy(buffer, data.data(), data.size());
    delivered += data.size();
    model_read(data);
    return static_cast<int>(data.size());
}

} // namespace

// Comes before the C library's (and the sanitizers' weak one) in this program.
extern "C" ssize_t write(int fd, const void* data, size_t length)
{
    if (counting_calls && fd > 2)
        ++output_calls;
    return syscall(SYS_write, fd, data, length);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (output_path.empty())
        output_path = output_in_temp_folder();
    unlink(output_path.c_str());
    input = InputCursor{data, size};
    // Negative thresholds too: no option makes one, but the rule covers them.
    threshold = static_cast<int>(input.byte()) - 2;
    unsigned flags = input.byte();
    delivered = 0;
    buffer_start = nullptr;
    pending.clear();
    expected.clear();
    long_line = whole_lines;
    reads = 0;
    output_calls = 0;
    counted = 0;
    rotations = 0;

    settings = RecorderSettings{};
    settings.level_threshold = threshold;
    settings.output_path = output_path.c_str();
    settings.rotate_count = 0;
    settings.rotate_threshold = static_cast<int>(flags % 4);
    int output_fd = lowest_free_descriptor();
    FUZZ_CHECK(open_output() == 0, "the output opened");

    errno = 0;
    counting_calls = true;
    RecordingEnd end = record_kernel_log(fuzzed_read);
    counting_calls = false;
    FUZZ_CHECK(end == RecordingEnd::read_failed && errno == EIO, "the loop ends on the failing read, with its reason");
    FUZZ_CHECK(read_whole_file(output_path) == expected, "output is exactly the kept lines in order");
    FUZZ_CHECK(output_calls <= reads + rotations, "the kept lines of a read in one write call");
    FUZZ_CHECK(counted_bytes(counted) == counted, "output size count");
    unlink((output_path + ".1").c_str());
    close_output_from(output_fd);
    return 0;
}
