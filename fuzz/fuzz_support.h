#pragma once

// Shared by the fuzz targets: a broken invariant aborts, so libFuzzer keeps
// the input that broke it as a crash.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition, what)                                                   \
    do {                                                                              \
        if (!(condition)) {                                                           \
            fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            abort();                                                                  \
        }                                                                             \
    } while (0)

// An anonymous in-memory output file: nothing to clean up and no disk I/O.
inline int memory_output()
{
    int fd = memfd_create("fuzz-output", 0);
    FUZZ_CHECK(fd >= 0, "memfd_create");
    return fd;
}

inline std::string whole_file(int fd)
{
    std::string content;
    char chunk[65536];
    ssize_t count;
    off_t offset = 0;
    while ((count = pread(fd, chunk, sizeof chunk, offset)) > 0) {
        content.append(chunk, static_cast<size_t>(count));
        offset += count;
    }
    FUZZ_CHECK(count == 0, "reading the output back");
    return content;
}

// Consumes the fuzz input from the front; missing bytes read as zero.
struct InputCursor {
    const unsigned char* data;
    size_t size;

    bool empty() const { return size == 0; }
    unsigned byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    unsigned number(int bytes)
    {
        unsigned value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= byte() << (8 * i);
        return value;
    }
    std::string take(size_t count)
    {
        count = count < size ? count : size;
        std::string taken(reinterpret_cast<const char*>(data), count);
        data += count;
        size -= count;
        return taken;
    }
};
