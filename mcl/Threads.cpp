#include "Threads.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace mcl {

namespace {

// Encoding an output pixel (with its sound) costs about this much of decoding a pixel of an
// H.264 source: profiled per thread on 1080p to DVD at Fast, the encoder thread took 10% of
// the CPU time for a sixth of the pixels the decoder's threads took 76% for.
constexpr double FastEncodeWeight = 0.8;
// High's decision settings (rate-distortion macroblock choice, trellis) take about seven
// times Fast's encoding at DVD size. Weighed a little lower: on two cores one encoder thread
// then keeps pace with the other core's decoding, and slices would cost picture (their
// borders, and the previous picture's vectors, which slices on several threads cannot use).
constexpr double HighEncodeWeight = 6.0;

// FFmpeg's own limit for automatic counts: beyond it frame threads wait on each other's
// references more than they work (and each holds pictures of its own), and slices get too
// thin to compress well.
constexpr int MaxCodecThreads = 16;

} // namespace

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

ThreadPlan threadPlan(int cores, double outputPixels, double sourcePixels, bool high)
{
    ThreadPlan t;
    cores = std::max(1, cores);
    if (cores == 1)
        return t;
    // One frame thread more than the cores keeps a core busy while another frame waits on
    // the picture it refers to.
    t.decoder = std::min(cores + 1, MaxCodecThreads);
    // Scaling is a small part of the work, and slices of it cost more than they bring until
    // the decoder leaves cores idle: on two cores a second slice thread took 40% more CPU
    // time for the same wall time. More slices than four only add hand-overs.
    t.scaler = cores >= 4 ? std::min(cores / 2, 4) : 1;
    // The encoder keeps pace when its share of the cores matches its share of the work.
    const double encode = (high ? HighEncodeWeight : FastEncodeWeight) * std::max(1.0, outputPixels);
    const double share = encode / (encode + std::max(1.0, sourcePixels));
    t.encoder = std::clamp(int(std::ceil(cores * share - 1e-9)), 1, std::min(cores, MaxCodecThreads));
    return t;
}

} // namespace mcl
