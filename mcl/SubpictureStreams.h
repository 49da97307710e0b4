// Subtitle tracks written as DVD subpicture streams beside the picture: which tracks a
// conversion keeps, and each source's part of them, handed to the muxer a little ahead of the
// pictures they go with so that it interleaves them without waiting.
#pragma once

#include "Engine.h"
#include "Subpictures.h"
#include "Target.h"

#include <memory>
#include <string>
#include <vector>

namespace mcl {

struct Pipeline;

// The streams asked for, in order: the first source's listed subtitle tracks, then the added
// files; none but for the DVD target. Throws Failure for a number the first source lacks (naming
// the source) or a file that holds no subtitles.
std::vector<SubpictureStream> chooseSubpictureStreams(const Settings &settings, const SourceSpec &first, const AVIOInterruptCB &interrupt);

// One source's part of every subpicture stream: the same track numbers of a later source, the
// files only with the first. Times count from where the source starts in the output.
class SubpictureStreams final {
public:
    // `origin`: the source's first presentable time (AV_TIME_BASE); `seconds`: the range's
    // length as far as known, 0 when not.
    SubpictureStreams(Pipeline &p, const SourceSpec &desc, bool first, const AVFormatContext *source, int64_t origin, int videoW, int videoH,
                      double seconds);
    ~SubpictureStreams();
    SubpictureStreams(const SubpictureStreams &) = delete;
    SubpictureStreams &operator=(const SubpictureStreams &) = delete;

    // `frames` pictures of this source are handed on, placed at `place`: the subpictures that
    // start within a second of them follow.
    void advance(int64_t frames, const PicturePlace &place);
    // The source has ended after `frames` pictures: the rest, cut there.
    void finish(int64_t frames, const PicturePlace &place);

private:
    struct Track;
    void emit(Track &t, int64_t horizon, int64_t limit, const PicturePlace &place);
    void push(Track &t, const Subpicture &s, int64_t start, int64_t end);
    int64_t outputTime(int64_t frame) const;

    Pipeline &m_p;
    const SourceSpec &m_desc;
    int64_t m_base = 0; // output frames before this source
    int64_t m_limit = INT64_MAX; // this source's frames, as far as known
    std::vector<std::unique_ptr<Track>> m_tracks;
};

} // namespace mcl
