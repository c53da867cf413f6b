// Writes one platform-log record and ends: the floor of a program that
// must record its start, since the log library's first call has its own
// memory and time cost.

#include <android/log.h>

int main()
{
    __android_log_print(ANDROID_LOG_INFO, "bench", "start\n");
    return 0;
}
