#include "TwoPass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mcl {

bool wantsTwoPasses(const Settings &settings, const OutputPlan &plan)
{
    // The budget holds only where the plan takes it: the disc presets fitted to a disc.
    const bool fitted = settings.videoBitRate > 0 && (plan.target == Target::Dvd || plan.target == Target::Svcd);
    return fitted && plan.high && !plan.constantQuality && !plan.lossless;
}

bool secondPassCanKeep(const std::string &stats, const OutputPlan &plan)
{
    // Each picture's line: "in:%d out:%d type:%d q:%d itex:%d ptex:%d mv:%d misc:%d ...;". At
    // quantiser q' its texture bits scale by q/q'; motion and headers stay.
    constexpr double MaxQuantiser = 31 * FF_QP2LAMBDA;
    double bits = 0;
    int64_t pictures = 0;
    for (const char *p = stats.c_str(); (p = std::strstr(p, "in:")); ++p) {
        int in = 0, out = 0, type = 0, q = 0, itex = 0, ptex = 0, mv = 0, misc = 0;
        if (std::sscanf(p, "in:%d out:%d type:%d q:%d itex:%d ptex:%d mv:%d misc:%d", &in, &out, &type, &q, &itex, &ptex, &mv, &misc) != 8)
            return false;
        bits += double(itex + ptex) * q / MaxQuantiser + mv + misc;
        ++pictures;
    }
    const double budget = double(plan.bitRate) * pictures / av_q2d(plan.frameRate);
    return pictures > 0 && bits < 0.9 * budget;
}

void applyPass(AVCodecContext *c, AVDictionary **opts, const OutputPlan &plan, std::string &stats)
{
    if (plan.pass == 1) {
        c->flags |= AV_CODEC_FLAG_PASS1;
        // The first pass needs each picture's type and how hard it is, not its best coding:
        // Fast's decisions measure nearly the same for a fraction of the time. The picture
        // types it chooses (B-frame decisions, GOPs) are the ones the second pass keeps.
        c->mb_decision = FF_MB_DECISION_SIMPLE;
        c->dia_size = 0;
        av_dict_set(opts, "trellis", "0", 0);
        av_dict_set(opts, "bidir_refine", "0", 0);
    } else if (plan.pass == 2) {
        c->flags |= AV_CODEC_FLAG_PASS2;
        stats = plan.passStats;
        c->stats_in = stats.data();
        // The second pass follows the first's plan, but its finer decisions (trellis,
        // rate-distortion) spend fewer bits at the same quantiser than the first measured.
        // Its rate control corrects by how far the bits so far are from the plan, in
        // units of this tolerance: the default (4 Mbit) let a DVD title end 6 to 24 % short.
        c->bit_rate_tolerance = int(std::max<int64_t>(plan.bitRate / 4, 16000));
    }
}

} // namespace mcl
