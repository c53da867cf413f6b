#include "recorder/settings.h"

#include <climits>

RecorderSettings settings;

void count_output_bytes(long long bytes)
{
    long long size = settings.output_size + bytes;
    settings.output_size = size > INT_MAX ? INT_MAX : static_cast<int>(size);
}
