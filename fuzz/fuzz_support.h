#pragma once

// Shared by the fuzz targets: a broken invariant aborts, so libFuzzer keeps
// the input that broke it as a crash.

#include <fcntl.h>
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

// The path of a file "out" in a fresh folder under /tmp, which goes, with
// what the recorder left there, when the process ends.
inline std::string output_in_temp_folder()
{
    static std::string folder;
    char path[] = "/tmp/hangtools-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(path) != nullptr, "a folder for the output");
    folder = path;
    atexit([] {
        unlink((folder + "/out").c_str());
        unlink((folder + "/out.1").c_str());
        rmdir(folder.c_str());
    });
    return folder + "/out";
}

// The recorder never closes its output (it ends with the process); a fuzz
// target that opens it for every input closes it afterwards. Its
// descriptor is the lowest that was free when it opened, or, after a
// rotation, the one next to it.
inline int lowest_free_descriptor()
{
    int fd = dup(0);
    close(fd);
    return fd;
}

inline void close_output_from(int first)
{
    close(first);
    close(first + 1);
}

inline std::string read_whole_file(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0, "opening the output");
    std::string content = whole_file(fd);
    close(fd);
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
