// Pictures taken from a file for the disc's menu: upright, in their display shape, letterboxed.
#pragma once

#include <cstdint>
#include <string>

namespace mcl {

// Pictures of `path` at `times` (seconds from its start, ascending), each letterboxed into
// w x h RGB24 at rgb + i * w * h * 3, in one pass over the file. 0, or the error code with the
// error state set.
int32_t grabPictures(const std::string &path, const double *times, int count, int w, int h, uint8_t *rgb);

} // namespace mcl
