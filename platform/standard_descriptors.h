#pragma once

// Fills each of descriptors 0, 1 and 2 that our caller left closed, with
// /dev/null, or, where there is none (a bare chroot), with the root folder
// opened read-only: every write to it fails with EBADF and every read with
// EISDIR, so nothing written there lands anywhere.
// Otherwise the next file we open takes that number: a recording or report
// would receive the diagnostics meant for standard error, and the tools we
// start would write into our files. Returns 0, or -1 with errno set when a
// descriptor could not be filled; the caller must not go on then.
int open_missing_standard_descriptors();
