#pragma once

// What the programs write that several tests compare: stated here once.

#include <unistd.h>

#include <string>
#include <vector>

// The expected reports below assume a host without the platform's tools and
// traces file, as a Linux host is; a test that compares them skips elsewhere.
#define SKIP_WHERE_PLATFORM_TOOLS_EXIST()                                                         \
    if (access("/system/bin/dumpsys", F_OK) == 0 || access("/data/anr/traces.txt", F_OK) == 0) \
    GTEST_SKIP() << "this host has platform tools or a traces file; the expected report assumes neither"

// The collector's report when every tool is missing and there are no
// traces: each section line with nothing under it. The one statement of the
// report's shape: device/assemble fills it with the device's texts.
const std::string empty_report = std::string(
#include "tests/support/empty_report.inc"
                                     )
                                     .substr(1);
const std::string banner = empty_report.substr(0, empty_report.find("------"));

// The report with each section's text under its line, the traces last.
inline std::string report_with(const std::vector<std::string>& texts)
{
    std::string report = banner;
    size_t line = banner.size();
    for (const std::string& text : texts) {
        size_t next = empty_report.find('\n', line) + 1;
        report += empty_report.substr(line, next - line) + text;
        line = next;
    }
    return report;
}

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
