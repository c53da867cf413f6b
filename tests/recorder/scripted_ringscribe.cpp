// The test build of ringscribe: the whole program over a kernel log
// scripted on descriptor 0, with the previous boot's log at "last_kmsg" in
// the current folder (never the host's /proc/last_kmsg). Each read takes
// what descriptor 0 still holds, up to the room asked; the input's end fails
// as an unreadable kernel log does, a caught signal with EINTR.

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
