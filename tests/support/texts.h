#pragma once

// What the programs write that several tests compare: stated here once.

#include <unistd.h>

#include <string>

// The expected reports below assume a host without the platform's tools and
// traces file, as a Linux host is; a test that compares them skips elsewhere.
#define SKIP_WHERE_PLATFORM_TOOLS_EXIST()                                                         \
    if (access("/system/bin/dumpsys", F_OK) == 0 || access("/data/anr/traces.txt", F_OK) == 0) \
    GTEST_SKIP() << "this host has platform tools or a traces file; the expected report assumes neither"

const std::string banner =
    "========================================================\n"
    "== hangshot\n"
    "========================================================\n";

// The collector's report when every tool is missing and there are no
// traces: each section line with nothing under it.
const std::string empty_report = banner +
                                 "------ CPU USAGE------\n"
                                 "------ PROCRANK ------\n"
                                 "------ SYSTEM LOG ------\n"
                                 "------ EVENT LOG ------\n"
                                 "------ KERNEL LOG ------\n"
                                 "------ THREAD CALL STACK------\n";

// The collector's messages when none of the platform tools is there.
const std::string tools_missing =
    "execv /system/bin/dumpsys returned -1\n"
    "execv /system/xbin/procrank returned -1\n"
    "execv /system/bin/logcat returned -1\n"
    "execv /system/bin/logcat returned -1\n"
    "execv /system/bin/dmesg returned -1\n";

// Platform-log records as the host library prints them, once the time and
// the ids are taken out (without_record_stamps).
const std::string begin_record = "vitalscan I begin\n\n";
const std::string done_record = "vitalscan I done\n\n";
const std::string start_record = "ringscribe I **** START Kernel Log****\n\n";
const std::string end_record = "ringscribe I **** END ****\n\n";

// The recorder's markers around the previous boot's log, zero bytes
// included.
const std::string start_marker = std::string("*** Dump lastkmsg ****\n") + '\0';
const std::string end_marker = std::string("*** Dump lastkmsg End ****\n") + '\0';
