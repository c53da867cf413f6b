#pragma once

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
