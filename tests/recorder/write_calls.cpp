/*
 * Notes the length of each write() to a descriptor above 2 while noting is on, then makes the raw
 * system call; noted_write_calls joins the lengths with spaces, so 9, 10, 9 become "9 10 9".
 */
#include "tests/recorder/write_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace {

bool noting;
std::vector<size_t> lengths;

} // namespace

void note_write_calls(bool on)
{
    noting = on;
    if (on)
        lengths.clear();
}

std::string noted_write_calls()
{
    std::string text;
    for (size_t length : lengths)
        text += (text.empty() ? "" : " ") + std::to_string(length);
    return text;
}

// Comes before the C library's in this program.
extern "C" ssize_t write(int fd, const void* data, size_t length)
{
    if (noting && fd > 2)
        lengths.push_back(length);
    return syscall(SYS_write, fd, data, length);
}
