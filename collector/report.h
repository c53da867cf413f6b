#pragma once

#include <cstddef>

// One captured section of the report: the line that opens it and the tool
// whose output fills it.
struct ReportSection {
    const char* line;
    const char* const* command; // path, then the argument vector, null-terminated
    unsigned limit_seconds;
};

// The platform tools of a hang report, in report order.
extern const ReportSection report_sections[];
extern const size_t report_section_count;

constexpr const char* traces_path = "/data/anr/traces.txt";

// Writes the banner, each section under its tool's time limit, and the
// traces file. Returns the copier's result for the traces file.
int write_report_from(const ReportSection* sections, size_t count, const char* traces);

// The hang report of this device: its tools and its traces file.
int write_report();
