/*
 * Provides the test program's own kernel-log read, write() and fsync(). play_reads loads a script
 * and hands scripted_read to record_kernel_log. Each call notes its room, plays the next entry and
 * fails with EIO once the script is used up. write() notes call lengths while noting is on, and
 * fsync() fails once fail_syncs has been called.
 */
#include "tests/recorder/seams.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

const std::string interrupted("\0EINTR", 6);
const std::string waits("\0WAITS", 6);

namespace {

std::vector<ScriptedRead> script;
size_t next_read;
std::vector<int> rooms;
bool noting;
std::vector<size_t> lengths;
bool syncs_fail;

int scripted_read(int action, char* buffer, int room)
{
    // The room is noted before any check, so refused and failing reads count too: a play of three
    // chunks reports four rooms, the last for the EIO read.
    rooms.push_back(room);
    if (action != 2) {
        errno = EINVAL;
        return -1;
    }
    if (next_read == script.size()) {
        errno = EIO;
        return -1;
    }
    const ScriptedRead& read = script[next_read++];
    if (read.before)
        read.before();
    // pause() returns only after a caught signal's handler has run; the read then fails with EINTR
    // like an interrupted one.
    if (read.chunk == waits)
        pause();
    if (read.chunk == interrupted || read.chunk == waits) {
        errno = EINTR;
        return -1;
    }
    // A chunk longer than the room is cut and its rest is never returned: 10 bytes with room 6
    // give 6.
    size_t count = std::min(read.chunk.size(), static_cast<size_t>(room));
    memcpy(buffer, read.chunk.data(), count);
    return static_cast<int>(count);
}

} // namespace

RecordingEnd play_reads(const std::vector<ScriptedRead>& reads)
{
    // The reads are copied into script, and the rooms start over; write notes are left as they
    // are.
    script = reads;
    next_read = 0;
    rooms.clear();
    return record_kernel_log(scripted_read);
}

const std::vector<int>& rooms_asked()
{
    return rooms;
}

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
    // Only descriptors above 2 are noted, so writes to standard output and error never show among
    // the lengths.
    if (noting && fd > 2)
        lengths.push_back(length);
    // The system call is made directly, since calling write() here would come back into this
    // function.
    return syscall(SYS_write, fd, data, length);
}

void fail_syncs()
{
    syncs_fail = true;
}

extern "C" int fsync(int fd)
{
    // Nothing in this file clears the flag, so once fail_syncs has run, every later fsync in the
    // process fails.
    if (syncs_fail) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
