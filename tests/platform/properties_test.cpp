#include <gtest/gtest.h>
#include <cutils/properties.h>
#include <sys/system_properties.h>

#include "tests/support/process.h"

#include <string>

// Runs in a child so that the process-wide store starts empty; the exit
// code names the check that failed.
TEST(HostProperties, RefusesWhatDoesNotFitAndKeepsWhatItHas)
{
    ProcessResult result = run_in_child([] {
        std::string longest(PROP_VALUE_MAX - 1, 'v');
        char value[PROP_VALUE_MAX];
        if (__system_property_set("a", longest.c_str()) != 0 ||
            __system_property_set("a", (longest + "v").c_str()) != -1 ||
            __system_property_get("a", value) != PROP_VALUE_MAX - 1 || value != longest)
            return 1;
        if (__system_property_set(std::string(PROP_NAME_MAX, 'n').c_str(), "x") != -1 ||
            __system_property_set("", "x") != -1)
            return 2;
        int count = 1;
        while (__system_property_set(("p" + std::to_string(count)).c_str(), "1") == 0)
            ++count;
        int listed = 0;
        property_list([](const char*, const char*, void* seen) { ++*static_cast<int*>(seen); },
                      &listed);
        if (listed != count || __system_property_set("a", "still settable") != 0)
            return 3;
        return 0;
    });
    EXPECT_TRUE(exited_with(result, 0)) << "failed check " << result.status / 256;
}
