#include "collector/write_pattern.h"

#include "platform/full_write.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

// Sleeps the whole time even when signals arrive on the way.
void sleep_milliseconds(int64_t milliseconds)
{
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000 * 1000000);
    while (nanosleep(&remaining, &remaining) < 0 && errno == EINTR) {
    }
}

} // namespace

void write_pattern(int fd, const PatternStep* pattern)
{
    for (const PatternStep* step = pattern; step->value != 0; ++step) {
        // Ten bytes: longer numbers are cut to their first nine characters.
        char number[10];
        int length = snprintf(number, sizeof number, "%d", step->value);
        if (length >= static_cast<int>(sizeof number))
            length = sizeof number - 1;
        if (length > 0)
            write_fully(fd, number, static_cast<size_t>(length));
        if (step->pause == 0)
            return;
        // In 64 bits the sum of two large ints cannot wrap to a negative
        // time. A negative sum is refused by nanosleep, so nothing sleeps.
        sleep_milliseconds(int64_t{step->value} + step->pause);
    }
}
