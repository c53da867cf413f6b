/*
 * Checks the host property functions: a value one byte short of PROP_VALUE_MAX is stored and a
 * longer one is refused without touching it, over-long and empty names are refused, and once the
 * store is full, listing still reports every stored name and an existing one still takes a new
 * value.
 */
#include <gtest/gtest.h>
#include <cutils/properties.h>
#include <sys/system_properties.h>

#include "tests/support/child_seen.h"
#include "tests/support/process.h"

#include <string>

// Runs in a child so that the process-wide store starts empty; the child
// hands back what each call gave.
TEST(HostProperties, RefusesWhatDoesNotFitAndKeepsWhatItHas)
{
    SeenResult result = run_in_child_seeing([](std::string& seen) {
        // PROP_VALUE_MAX - 1 characters plus the terminating zero fill value exactly.
        std::string longest(PROP_VALUE_MAX - 1, 'v');
        char value[PROP_VALUE_MAX];
        int set = __system_property_set("a", longest.c_str());
        int set_longer = __system_property_set("a", (longest + "v").c_str());
        int got = __system_property_get("a", value);
        seen = "longest " + std::to_string(set) + ", longer " + std::to_string(set_longer) + ", read back " +
               std::to_string(got) + (value == longest ? " unchanged" : " changed") + "\n";
        seen += "long name " + std::to_string(__system_property_set(std::string(PROP_NAME_MAX, 'n').c_str(), "x")) +
                ", empty name " + std::to_string(__system_property_set("", "x")) + "\n";
        // Starts at 1 to count "a"; each accepted "p" name adds one, so when a set is first
        // refused, count is the number of stored names.
        int count = 1;
        while (__system_property_set(("p" + std::to_string(count)).c_str(), "1") == 0)
            ++count;
        int listed = 0;
        // The lambda captures nothing, so it converts to the callback pointer; the cookie carries
        // listed.
        property_list([](const char*, const char*, void* counter) { ++*static_cast<int*>(counter); },
                      &listed);
        seen += "listed " + std::string(listed == count ? "all" : std::to_string(listed) + " of " + std::to_string(count)) +
                ", then set " + std::to_string(__system_property_set("a", "still settable")) + "\n";
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0));
    EXPECT_EQ(result.seen, "longest 0, longer -1, read back " + std::to_string(PROP_VALUE_MAX - 1) + " unchanged\n"
                           "long name -1, empty name -1\n"
                           "listed all, then set 0\n");
}
