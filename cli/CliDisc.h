// framewell-cli disc: the inputs converted as the titles of a queued disc of the command's own,
// and the image made from them.
#pragma once

namespace fwcli {

struct Options;
int discCommand(const Options &o);

} // namespace fwcli
