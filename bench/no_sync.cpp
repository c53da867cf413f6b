// Linked into the recorder's bench-only build without syncs, before the C
// library: every fsync returns at once, so that a rotation's cost can be
// set beside the same rotation with its syncs.
#include <unistd.h>

extern "C" int fsync(int)
{
    return 0;
}
