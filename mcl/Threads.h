// Thread counts for a conversion's stages, from the cores this process may run on (an affinity
// mask set by taskset or a cgroup counts, not the machine's total).
#pragma once

namespace mcl {

int usableCores();

struct ThreadPlan {
    int decoder = 1; // frame threads of the source's video decoder
    int scaler = 1;  // slice threads of the scaler in the video filter graph
    int encoder = 1; // slice threads of the video encoder
};

// outputPixels / sourcePixels and the quality level tell how the work splits between the
// reading side (decoding, scaling) and the encoding side.
ThreadPlan threadPlan(int cores, double outputPixels, double sourcePixels, bool high = false);

} // namespace mcl
