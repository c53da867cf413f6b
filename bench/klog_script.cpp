// Writes a deterministic kernel-log script of about SIZE bytes to standard
// output: lines of 30 to 200 bytes in the kernel's "<p>[ seconds] text"
// form, priorities mixed so that about 60 % fall below the recorder's
// default level 5. The same SIZE always gives the same bytes.
//
//   klog_script SIZE

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// xorshift32: fixed sequence, no dependence on the C library's rand().
unsigned state = 2463534242u;
unsigned next_random()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

const char* const words[] = {
    "binder:",  "transaction", "failed",   "lowmemorykiller:", "Killing", "adj",
    "healthd:", "battery",     "l=64",     "v=3912",           "wlan:",   "hdd_tx_timeout:",
    "mmc0:",    "Timeout",     "waiting",  "for",              "hardware", "interrupt",
    "PM:",      "suspend",     "entry",    "msm_thermal:",     "cpu1",    "frequency",
    "init:",    "sys_prop:",   "denied",   "uid:1003",         "name:",   "service.bootanim.exit",
};
constexpr unsigned word_count = sizeof words / sizeof words[0];

// 60 of every 100 lines below 5, most of them informational (4); the rest
// notices, info and debug (5 to 7), which the default level drops.
int pick_priority()
{
    unsigned r = next_random() % 100;
    if (r < 60)
        return r < 1 ? 0 : r < 3 ? 1 : r < 8 ? 2 : r < 20 ? 3 : 4;
    return r < 70 ? 5 : r < 90 ? 6 : 7;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s SIZE\n", argv[0]);
        return 2;
    }
    long long target = atoll(argv[1]);
    long long written = 0;
    unsigned long long micros = 0;
    char line[256];
    while (written < target) {
        micros += 1 + next_random() % 5000;
        int length = snprintf(line, sizeof line, "<%d>[%6llu.%06llu] ", pick_priority(),
                              micros / 1000000, micros % 1000000);
        int wanted = 30 + static_cast<int>(next_random() % 171); // 30..200 with the newline
        while (length < wanted - 1) {
            const char* word = words[next_random() % word_count];
            int take = static_cast<int>(strlen(word));
            if (take > wanted - 1 - length)
                take = wanted - 1 - length;
            memcpy(line + length, word, static_cast<size_t>(take));
            length += take;
            if (length < wanted - 1)
                line[length++] = ' ';
        }
        line[length++] = '\n';
        fwrite(line, 1, static_cast<size_t>(length), stdout);
        written += length;
    }
    return 0;
}
