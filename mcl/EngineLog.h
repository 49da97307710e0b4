// FFmpeg's own lines ("[mpeg2video @ 0x...] Invalid frame dimensions 0x0.") mean nothing to a
// user, whose errors carry the reason: they go to the log file when one is set, to standard
// error when FRAMEWELL_VERBOSE is set, else nowhere.
#pragma once

#include <string>

namespace mcl {

// Routes FFmpeg's log through ours; once, whoever calls first.
void quietFfmpeg();
// FRAMEWELL_VERBOSE read where the caller may have just set it.
void readVerbose();
// Appends the lines to `path` from now on; empty stops. False with the reason.
bool setLogFile(const std::string &path, std::string &errorText);

} // namespace mcl
