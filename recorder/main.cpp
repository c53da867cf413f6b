// ringscribe: records the kernel log, keeping the lines below a priority
// level, to standard output or to a file rotated by size.

#include "recorder/entry.h"

int main(int argc, char** argv)
{
    return run_recorder(argc, argv, "/proc/last_kmsg");
}
