// The calling thread's side of a conversion: the sources asked for through the callbacks, the
// conversion started on its worker threads, progress reported until it ends.
#include "Conversion.h"
#include "Engine.h"

#include <algorithm>
#include <memory>

namespace mcl {

namespace {

// Asks the source callbacks for every source, video callback first, until one is finished.
// The sound tracks come from `settings`, taken when the conversion started, as the output's
// plan is.
bool collectSources(EngineObject &engine, const Settings &settings, const Callbacks &cb, std::vector<SourceSpec> &sources)
{
    // A callback that neither names a file nor finishes would make this endless.
    constexpr int32_t MaxSources = 100000;
    for (int32_t index = 0; index < MaxSources; ++index) {
        SourceSpec desc;
        const int32_t videoHandle = addHandle(std::make_unique<SourceObject>());
        const int32_t audioHandle = addHandle(std::make_unique<SourceObject>());
        engine.askedSource = &desc;
        if (cb.videoSource)
            cb.videoSource(videoHandle, index);
        auto *video = lookup<SourceObject>(videoHandle);
        const bool videoGiven = video && !video->finished && !video->file.empty();
        if (videoGiven) {
            desc.videoFile = video->file;
            if (cb.audioSource)
                cb.audioSource(audioHandle, index);
            auto *audio = lookup<SourceObject>(audioHandle);
            if (audio && !audio->finished && !audio->file.empty())
                desc.audioFile = audio->file;
            else
                desc.audioFile = desc.videoFile;
        }
        engine.askedSource = nullptr;
        removeHandle(videoHandle);
        removeHandle(audioHandle);
        if (!videoGiven)
            break;
        // A list of sound tracks overrides the single choice; a target with one sound
        // stream keeps the first listed.
        // Set again while a source was asked for, with as many tracks, the list holds from
        // that source on: a Join's sources may hold the same languages under other numbers.
        const std::vector<int32_t> &tracks =
            engine.settings.audioTracks.size() == settings.audioTracks.size() ? engine.settings.audioTracks : settings.audioTracks;
        desc.audioTrack = tracks.empty() ? settings.audioTrack : tracks.front();
        if (soundStreamCount(settings) > 1)
            desc.audioTracks = tracks;
        desc.subtitleTrack = engine.settings.subtitleTrack;
        if (sources.empty())
            desc.subtitleFile = engine.settings.subtitleFile;
        sources.push_back(std::move(desc));
        if (engine.running && engine.running->abortRequested())
            return false;
    }
    return true;
}

} // namespace

size_t soundStreamCount(const Settings &settings)
{
    return settings.target == Target::Dvd ? std::max<size_t>(1, settings.audioTracks.size()) : 1;
}

int32_t runConversion(EngineObject &engine)
{
    const Settings settings = engine.settings;
    const Callbacks cb = engine.callbacks;
    auto report = [&](int32_t code, int64_t frames) {
        if (cb.progress)
            cb.progress(0, code, int32_t(std::min<int64_t>(frames, INT32_MAX)), 0);
    };
    auto reportError = [&](int32_t code, const std::string &text) {
        setError(code, text);
        int32_t result = 0;
        if (cb.error)
            cb.error(0, code, &result);
        // Every error we report ends the conversion, whatever the callback stored.
    };

    auto conversion = std::make_unique<Conversion>(settings, std::vector<SourceSpec>{});
    engine.running = conversion.get();
    struct Reset {
        EngineObject &e;
        ~Reset() { e.running = nullptr; }
    } reset{engine};

    clearError();
    report(MCL_PROGRESS_OPENING, 0);
    std::vector<SourceSpec> sources;
    const bool collected = collectSources(engine, settings, cb, sources);
    if (!collected || conversion->abortRequested()) {
        setError(ErrAborted, "The conversion was aborted.");
        return ErrAborted;
    }
    if (sources.empty()) {
        reportError(ErrNoSources, "No source file was given for the conversion.");
        return ErrNoSources;
    }

    // The settings are taken now; later setting calls apply to the next conversion.
    auto running = std::make_unique<Conversion>(settings, std::move(sources));
    if (conversion->abortRequested())
        running->abort();
    engine.running = running.get();
    conversion = std::move(running);

    if (!conversion->start()) {
        if (conversion->errorCode() == ErrAborted) {
            setError(ErrAborted, conversion->errorText());
        } else {
            reportError(conversion->errorCode(), conversion->errorText());
        }
        return conversion->errorCode();
    }

    int64_t lastFrames = -1;
    report(MCL_PROGRESS_STARTING, 0);
    for (;;) {
        const bool done = conversion->waitFinished(20);
        const int64_t frames = conversion->framesConsumed();
        const int32_t stage = conversion->stage();
        if (frames != lastFrames && cb.videoFrame)
            cb.videoFrame(int32_t(std::min<int64_t>(frames, INT32_MAX)), 0, 0);
        if (frames != lastFrames && cb.audioFrame)
            cb.audioFrame(int32_t(std::min<int64_t>(frames, INT32_MAX)), 0, 0);
        lastFrames = frames;
        if (done)
            break;
        report(stage, frames);
    }
    report(MCL_PROGRESS_FINISHING, conversion->framesConsumed());
    const int32_t code = conversion->finish();
    engine.notes = conversion->notes();
    if (code == 0) {
        report(MCL_PROGRESS_FRAMES, conversion->framesConsumed());
        clearError();
    } else if (code == ErrAborted) {
        setError(ErrAborted, conversion->errorText());
    } else {
        reportError(code, conversion->errorText());
    }
    return code;
}

} // namespace mcl
