#pragma once

// The recorder's process-wide state: filled from the options at start-up,
// then shared by the output, the previous-boot dump and the read loop.
struct RecorderSettings {
    int output_fd = -1;                // 1 when no output path is named
    int rotate_count = 4;              // numbered older files kept
    int level_threshold = 5;           // lines with a lower priority digit are kept
    const char* output_path = nullptr; // none: standard output, never rotated
    int output_size = 0;               // bytes counted into the current output
    int rotate_threshold = 0;          // KiB; 0 or less never rotates
};

extern RecorderSettings settings;
