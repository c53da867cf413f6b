// The test build of ringscribe: the whole program over a kernel log
// scripted on descriptor 0, and a previous boot's log at "last_kmsg" in the
// current folder, where a test may put one (the host's own /proc/last_kmsg,
// if it has one, stays out of the tests). Its klogctl replaces the C
// library's: each read takes what descriptor 0 still holds, up to the room
// asked, and the end of the input fails the way an unreadable kernel log
// does. A read that a caught signal interrupts fails with EINTR, as the
// kernel's does.

#include "recorder/entry.h"

#include <unistd.h>

#include <cerrno>

extern "C" int klogctl(int action, char* buffer, int room)
{
    // Only read-and-consume is scripted; anything else is a fault to show.
    if (action != 2 || room <= 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t count = read(0, buffer, static_cast<size_t>(room));
    if (count == 0)
        errno = EIO;
    return count > 0 ? static_cast<int>(count) : -1;
}

int main(int argc, char** argv)
{
    return run_recorder(argc, argv, "last_kmsg");
}
