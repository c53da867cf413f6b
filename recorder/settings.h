#pragma once

// The recorder's options, read at start-up and then only read: by the
// output (its path, rotation threshold and count) and the read loop (its
// level threshold).
struct RecorderSettings {
    int rotate_count = 4;              // numbered older files kept
    int level_threshold = 5;           // lines with a lower priority digit are kept
    const char* output_path = nullptr; // none: standard output, never rotated
    int rotate_threshold = 0;          // KiB; 0 or less never rotates
};

extern RecorderSettings settings;
