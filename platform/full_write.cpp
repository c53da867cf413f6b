#include "platform/full_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A descriptor opened with O_NONBLOCK (a pipe handed to us that way) says
// EAGAIN when it is full; the bytes are not lost, it only needs time.
bool wait_until_writable(int fd)
{
    struct pollfd writable = {fd, POLLOUT, 0};
    for (;;) {
        int ready = poll(&writable, 1, -1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

ssize_t write_fully(int fd, const void* data, size_t length, size_t* written)
{
    const char* next = static_cast<const char*>(data);
    size_t remaining = length;
    ssize_t result = static_cast<ssize_t>(length);
    while (remaining > 0) {
        ssize_t taken = write(fd, next, remaining);
        if (taken < 0 && errno == EINTR)
            continue;
        if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable(fd))
            continue;
        if (taken <= 0) {
            result = taken;
            break;
        }
        next += taken;
        remaining -= static_cast<size_t>(taken);
    }
    if (written != nullptr)
        *written = length - remaining;
    return result;
}
