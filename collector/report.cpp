/*
 * Writes a hang report to descriptor 1. It starts with a banner. Each section follows as an
 * opening line and then the output of a platform tool run under a time limit. A copy of the traces
 * file comes last. The collector writes the lines itself, and the child started by run_command
 * fills in each tool's output between them.
 */
#include "collector/report.h"

#include "collector/copier.h"
#include "collector/runner.h"
#include "collector/report_writer.h"

namespace {

// Each array is laid out as run_command execs it: the tool's path first, then its argument vector,
// ending in nullptr.
const char* const cpu_usage[] = {"/system/bin/dumpsys", "dumpsys", "cpuinfo", nullptr};
const char* const process_ranking[] = {"/system/xbin/procrank", "procrank", nullptr};
const char* const system_log[] = {"/system/bin/logcat", "logcat", "-v", "time", "-d", "*:v", nullptr};
const char* const event_log[] = {"/system/bin/logcat", "logcat", "-b",  "events", "-v",
                                 "time",               "-d",     "*:v", nullptr};
const char* const kernel_log[] = {"/system/bin/dmesg", "dmesg", nullptr};

const char* const banner_rule = "========================================================";

} // namespace

// The section lines differ in their spacing; they are printed as they stand.
const ReportSection report_sections[] = {
    {"------ CPU USAGE------", cpu_usage, tool_time_limit_seconds},
    {"------ PROCRANK ------", process_ranking, tool_time_limit_seconds},
    {"------ SYSTEM LOG ------", system_log, tool_time_limit_seconds},
    {"------ EVENT LOG ------", event_log, tool_time_limit_seconds},
    {"------ KERNEL LOG ------", kernel_log, tool_time_limit_seconds},
};
// This is derived from the array, so it is 5 here and follows any added section.
const size_t report_section_count = sizeof report_sections / sizeof report_sections[0];

int write_report_from(const ReportSection* sections, size_t count, const char* traces)
{
    // Each line is on descriptor 1 before the tool that follows it writes
    // there: the lines are written straight to the descriptor.
    write_report_line(banner_rule);
    write_report_line("== hangshot");
    write_report_line(banner_rule);
    for (size_t i = 0; i < count; ++i) {
        write_report_line(sections[i].line);
        // The tool's status is dropped, so a failed or timed-out tool leaves its section short and
        // the report goes on.
        run_command(sections[i].command, sections[i].limit_seconds);
    }
    write_report_line("------ THREAD CALL STACK------");
    // Only the copy's result is returned; earlier failed writes are kept by report_write_error.
    return copy_file(traces);
}

int write_report()
{
    return write_report_from(report_sections, report_section_count, traces_path);
}
