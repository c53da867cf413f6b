#pragma once

// What the recorder's tests write, and the count they read off the files.

#include "recorder/output.h"
#include "recorder/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Numbered kernel lines of priority 3, 64 bytes each: sixteen make one KiB.
inline std::string line64(int number)
{
    std::string line = "<3>line " + std::to_string(number);
    return line + std::string(63 - line.size(), '.') + "\n";
}

// Lines first to end - 1.
inline std::string lines64(int first, int end)
{
    std::string text;
    for (int number = first; number < end; ++number)
        text += line64(number);
    return text;
}

// The byte count that decides rotation, read off the files, the only place
// it shows: with a threshold a little above `about` bytes, a run of
// newlines rotates the recording (to path.1) where the count reaches it,
// and the fresh file holds the rest. -1 when no rotation came. Needs an
// output path; changes the rotation settings.
inline long long counted_bytes(long long about)
{
    const long long threshold_kib = about / 1024 + 2;
    const std::string newlines(2048, '\n'); // more than the threshold's distance from about
    const std::string path = settings.output_path;
    settings.rotate_threshold = static_cast<int>(threshold_kib);
    settings.rotate_count = 1;
    unlink((path + ".1").c_str());
    struct stat fresh;
    if (write_output_lines(newlines.data(), newlines.size()) < 0 || access((path + ".1").c_str(), F_OK) != 0 ||
        stat(path.c_str(), &fresh) != 0)
        return -1;
    return threshold_kib * 1024 - static_cast<long long>(newlines.size()) + fresh.st_size;
}
