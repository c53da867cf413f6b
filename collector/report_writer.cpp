#include "collector/report_writer.h"

#include "platform/full_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int first_write_error;

} // namespace

ssize_t write_to_report(const void* data, size_t length)
{
    ssize_t result = write_fully(1, data, length);
    if (result < 0 && first_write_error == 0)
        first_write_error = errno;
    // The descriptor took nothing although it was given bytes: as good as
    // a full disk, though no reason was given.
    if (result == 0 && length > 0 && first_write_error == 0)
        first_write_error = ENOSPC;
    return result;
}

ssize_t write_report_text(const char* text)
{
    return write_to_report(text, strlen(text));
}

ssize_t write_report_line(const char* text)
{
    // One write for the usual short line, so a line reaches the report in
    // one piece; a longer one goes out in two.
    char line[256];
    int length = snprintf(line, sizeof line, "%s\n", text);
    if (length >= 0 && static_cast<size_t>(length) < sizeof line)
        return write_to_report(line, static_cast<size_t>(length));
    ssize_t result = write_report_text(text);
    return result < 0 ? result : write_to_report("\n", 1);
}

int report_write_error()
{
    return first_write_error;
}
