#pragma once

// Opens the output named in the settings (standard output when none) and
// starts the size count from the file's current size. Exits with status 255
// when the file cannot be opened.
void open_output();

// Moves path to path.1, path.1 to path.2 ... up to the rotate count, then
// starts a fresh path. Does nothing without an output path. Exits with
// status 255 when the fresh file cannot be opened.
void rotate_output();
