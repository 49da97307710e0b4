// Two passes for a title with a bit budget: the first only measures each picture (the
// encoder's pass-1 statistics, no file written), the second spends the budget over the whole
// title by those measurements, so that the title ends at its size.
#pragma once

#include "Target.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mcl {

// The share of a two-pass conversion's progress given to the first pass. Decoding and scaling
// the source are most of a pass; the first pass's encoder is the cheap one.
constexpr double FirstPassShare = 0.4;

// True when the conversion is given a budget to keep (a fitted disc title) and is worth two
// passes: at High, where time buys picture.
bool wantsTwoPasses(const Settings &settings, const OutputPlan &plan);

// True when the first pass's statistics leave the second room to keep the budget: at the
// coarsest quantiser the title must come out well under it, or the encoder refuses to open
// (and FFmpeg 5.1's clean-up after that refusal corrupts memory).
bool secondPassCanKeep(const std::string &stats, const OutputPlan &plan);

// The encoder settings of plan.pass, applied last before the encoder opens. `stats` must
// outlive the encoder: the second pass reads (and cuts up) the first's statistics there.
void applyPass(AVCodecContext *c, AVDictionary **opts, const OutputPlan &plan, std::string &stats);

} // namespace mcl
