/*
 * Runs one conversion from its settings and sources to a finished output file. start() checks the
 * destination and launches a worker thread for Pipeline::run(), which probes the sources, makes
 * the plan and does one or two passes. In each pass the worker reads the sources while an encoder
 * thread takes items from the shared queue and writes them to a temporary file. Either side stops
 * the other by aborting the queue, and errors gather in fail(). Once waitFinished() reports that
 * the worker has ended, finish() joins it and renames the temporary file or removes it.
 */
#include "Conversion.h"
#include "Pipeline.h"

#include "AvOwners.h"
#include "Colour.h"
#include "Output.h"
#include "Probe.h"
#include "Source.h"
#include "SubpictureStreams.h"
#include "Subtitles.h"
#include "Tracks.h"
#include "Target.h"
#include "Threads.h"
#include "TwoPass.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sched.h>
#include <unistd.h>

namespace mcl {

namespace fs = std::filesystem;

namespace {

// Two existing paths are compared as files, which also catches hard links and symbolic links. An
// output that doesn't exist yet can only be compared by its normalised absolute path.
bool sameFile(const std::string &a, const std::string &b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec))
        return true;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ca.empty() && ca == cb;
}

} // namespace

void Pipeline::setup()
{
    const Settings &s = conversion.settings();
    infos.resize(conversion.sources().size());
    for (size_t i = 0; i < infos.size(); ++i) {
        checkAbort();
        const SourceSpec &desc = conversion.sources()[i];
        std::string errorText;
        // The sources are read to their end anyway: no length found here by reading them twice.
        if (!probeFile(desc.videoFile, infos[i].probe, errorText, &interrupt, false)) {
            checkAbort();
            throw Failure{ErrSourceOpen, errorText};
        }
        // The separate sound file is opened only to report a failure before any output exists; its
        // owner closes it at the end of this block.
        if (!desc.audioFile.empty() && desc.audioFile != desc.videoFile) {
            AVInputUPtr sound(openMediaFile(desc.audioFile, errorText, &interrupt));
            if (!sound) {
                checkAbort();
                throw Failure{ErrSourceOpen, errorText};
            }
        }
        if (!desc.subtitleFile.empty()) {
            TrackEntry track;
            if (!subtitleFileTrack(desc.subtitleFile, track, errorText, &interrupt)) {
                checkAbort();
                throw Failure{ErrSourceOpen, errorText};
            }
        }
        const ProbeResult &pr = infos[i].probe;
        // Checked only when the probe gave a length, since a length of 0 or less says nothing
        // about where the source ends.
        if (desc.start > 0 && pr.seconds > 0 && desc.start >= pr.seconds)
            throw Failure{ErrSourceOpen, "The range of source " + quotedPath(desc.videoFile) + " starts after its end."};
    }
    std::string errorText;
    // The first source alone shapes the output plan, so it must have been probed by now.
    if (!makePlan(s, infos.front().probe, plan, errorText))
        throw Failure{ErrSettings, errorText};
    plan.subpictures = chooseSubpictureStreams(s, conversion.sources().front(), interrupt);
    if (!temp.create(destination, errorText))
        throw Failure{ErrOutput, errorText};
    if (wantsTwoPasses(s, plan))
        plan.pass = 1;
    // Enough frames in flight to keep both threads busy, few enough to keep memory small.
    // About one sound frame of each stream follows every picture: each further stream gets
    // room of its own, so that as many pictures stay in flight.
    const size_t frameBytes = size_t(plan.width) * size_t(plan.height) * 3 / 2;
    // Pictures worth 16 MiB at 4:2:0, within 4 to 16. A 1920x1080 picture takes 3,110,400 bytes,
    // which gives 5; 720x480 would give 32 and is held to 16. With one sound stream the 5 pictures
    // make a capacity of 5, with three 5 * 4 / 2 = 10.
    const size_t pictures = std::clamp<size_t>((16u << 20) / std::max<size_t>(frameBytes, 1), 4, 16);
    queue.setCapacity(pictures * size_t(1 + plan.soundStreams) / 2);
}

void Pipeline::openOutput()
{
    output = std::make_unique<OutputFile>(plan, temp.path(), destination, interrupt);
    output->open();
    audioOut.assign(size_t(plan.soundStreams), 0);
}

// Body of the encoder thread. No exception may leave it, as that would end the process, so
// failures are recorded in the conversion and the queue is aborted to stop the reading side.
void Pipeline::encodeLoop(bool last)
{
    try {
        Item item;
        while (queue.pop(item)) {
            if (item.type == AVMEDIA_TYPE_VIDEO)
                output->writeVideo(item.frame.get());
            else if (item.type == AVMEDIA_TYPE_SUBTITLE)
                output->writeSubpicture(item.stream, item.packet.get());
            else
                output->writeAudio(item.sound, item.frame.get());
            // Dropped now, so that the item doesn't hold its buffers while the next pop waits.
            item.frame.reset();
            item.packet.reset();
        }
        // The loop can also end because of an abort; an output cut short that way must not be
        // finished as if it were complete.
        checkAbort();
        if (last)
            conversion.setStage(MCL_PROGRESS_FINISHING);
        output->finish();
    } catch (const Failure &f) {
        conversion.fail(f.code, f.text);
        queue.abort();
    } catch (const std::exception &e) {
        conversion.fail(ErrOutput, std::string("Cannot write the output \"") + destination + "\": " + e.what());
        queue.abort();
    }
}

// Worker threads (and the decoder's and encoder's own threads, which inherit it) are batch
// work: the calling thread, which runs the window's events, must win every wake-up.
void markAsBatchWork()
{
    // SCHED_BATCH requires a priority of 0, which the empty initialiser gives; the 0 argument
    // means the calling thread.
    sched_param param{};
    sched_setscheduler(0, SCHED_BATCH, &param);
}

void Pipeline::runPass(bool last)
{
    openOutput();
    std::thread encoder([this, last] {
        markAsBatchWork();
        encodeLoop(last);
    });
    try {
        const auto &sources = conversion.sources();
        for (size_t i = 0; i < sources.size(); ++i)
            readSource(*this, sources[i], infos[i]);
        queue.close();
    } catch (...) {
        // The abort comes before the join, because the encoder may be waiting for items. The join
        // comes before the rethrow, because destroying a thread that is still joinable terminates
        // the program.
        queue.abort();
        encoder.join();
        throw;
    }
    encoder.join();
    checkAbort();
}

void Pipeline::run()
{
    markAsBatchWork();
    try {
        setup();
        conversion.setStage(MCL_PROGRESS_FRAMES);
        if (plan.pass == 1) {
            // The first pass only measures: no file, so its muxer is the null one.
            const OutputPlan full = plan;
            plan.muxer = "null";
            plan.packetSize = 0;
            plan.muxRate = 0;
            plan.preloadUs = 0;
            conversion.beginPasses(FirstPassShare);
            runPass(false);
            // The encoder thread leaves its errors in the conversion instead of throwing them
            // here, so they are looked for before the second pass starts. Failing again with the
            // same error below changes nothing.
            if (conversion.errorCode() != 0)
                throw Failure{conversion.errorCode(), conversion.errorText()};
            // The statistics are taken while the output still exists, and the full plan is then
            // restored with its real muxer settings.
            std::string stats = output->passStats();
            output.reset();
            plan = full;
            // A budget too small for the title even at the coarsest quantiser: one pass
            // then does what it can, as it did before there were two.
            plan.pass = secondPassCanKeep(stats, plan) ? 2 : 0;
            if (plan.pass == 2)
                plan.passStats = std::move(stats);
            // The sound counters are reset by openOutput(), the picture counter only here. The
            // first pass closed the queue, so it must be reopened before anything is pushed.
            videoOut = 0;
            queue.reopen();
            conversion.beginSecondPass();
        }
        runPass(true);
    } catch (const Failure &f) {
        conversion.fail(f.code, f.text);
        queue.abort();
    } catch (const std::exception &e) {
        conversion.fail(ErrSettings, std::string("Internal engine error: ") + e.what());
        queue.abort();
    }
    // Closed here, so that the temporary file is complete or unused when the caller renames
    // or removes it.
    output.reset();
}

Conversion::Conversion(const Settings &settings, std::vector<SourceSpec> sources)
    : m_settings(settings), m_sources(std::move(sources)), m_pipeline(std::make_unique<Pipeline>(*this))
{
}

// The workers use this object and its pipeline, so they are told to stop and joined before any
// member goes away.
Conversion::~Conversion()
{
    abort();
    for (std::thread &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    // Destroyed without finish(): the temporary output is of no use to anyone.
    if (m_pipeline && !m_pipeline->temp.path().empty())
        ::unlink(m_pipeline->temp.path().c_str());
}

void Conversion::abort()
{
    // The flag is set before the queue is woken, so that a thread released by the queue already
    // sees the abort.
    m_abort.store(true);
    m_pipeline->queue.abort();
    m_changed.notify_all();
}

bool Conversion::start()
{
    std::string dest = m_settings.videoFileName.empty() ? m_settings.audioFileName : m_settings.videoFileName;
    if (dest.empty()) {
        fail(ErrOutput, "No output file name was given.");
        return false;
    }
    std::string errorText;
    if (!checkOutputPath(dest, errorText)) {
        fail(ErrOutput, errorText);
        return false;
    }
    for (const SourceSpec &s : m_sources) {
        if (sameFile(dest, s.videoFile) || sameFile(dest, s.audioFile)) {
            fail(ErrOutput, "The output " + quotedPath(dest) + " is one of the sources; choose another output file.");
            return false;
        }
    }
    if (m_abort.load()) {
        fail(ErrAborted, "The conversion was aborted.");
        return false;
    }
    m_pipeline->destination = dest;
    {
        std::lock_guard lock(m_mutex);
        // Set before the thread exists: a quick worker would otherwise count down from 0, and
        // waitFinished() could report the end before the work began.
        m_workersRunning = 1;
    }
    m_started = true;
    m_threads.emplace_back([this] {
        m_pipeline->run();
        workerDone();
    });
    return true;
}

bool Conversion::waitFinished(int ms)
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before waiting too, so a worker that ended earlier is noticed at
    // once and a wait of 0 ms merely polls.
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_workersRunning == 0; });
}

void Conversion::workerDone()
{
    std::lock_guard lock(m_mutex);
    --m_workersRunning;
    m_changed.notify_all();
}

int32_t Conversion::finish()
{
    for (std::thread &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
    const std::string temp = m_pipeline->temp.path();
    // An abort that came after the workers had ended still counts: the complete temporary file is
    // then removed, not renamed.
    if (errorCode() == 0 && m_abort.load())
        fail(ErrAborted, "The conversion was aborted.");
    if (errorCode() == 0) {
        // The destination is replaced only here, so a conversion that failed or was aborted leaves
        // an existing file of that name as it was.
        if (std::rename(temp.c_str(), m_pipeline->destination.c_str()) != 0)
            fail(ErrOutput, "Cannot write the output " + quotedPath(m_pipeline->destination) + ": " + std::strerror(errno));
    }
    if (errorCode() != 0 && !temp.empty())
        ::unlink(temp.c_str());
    m_pipeline->temp.release();
    return errorCode();
}

void Conversion::beginPasses(double firstShare)
{
    std::lock_guard lock(m_mutex);
    m_passShare = firstShare;
}

void Conversion::beginSecondPass()
{
    std::lock_guard lock(m_mutex);
    // The base needs the first pass's share, so it is computed before the share is turned into the
    // remainder. With a share of 0.4 and 1000 frames the base is 400 and the new share 0.6; after
    // 500 frames of the second pass framesConsumed() gives 400 + 300 = 700.
    m_passBase = int64_t(std::llround(double(m_frames.load()) * m_passShare));
    m_passShare = 1.0 - m_passShare;
    m_frames.store(0);
}

int64_t Conversion::framesConsumed() const
{
    std::lock_guard lock(m_mutex);
    // A share of 1.0 means that no passes were announced, so the plain count is the answer.
    if (m_passShare == 1.0)
        return m_frames.load();
    return m_passBase + int64_t(std::llround(double(m_frames.load()) * m_passShare));
}

int32_t Conversion::errorCode() const
{
    std::lock_guard lock(m_mutex);
    return m_errorCode;
}

std::string Conversion::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

void Conversion::addNote(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    // Text the notes already contain is skipped, so a worker may give the same note for several
    // sources or in both passes.
    if (m_notes.find(text) != std::string::npos)
        return;
    if (!m_notes.empty())
        m_notes += '\n';
    m_notes += text;
}

std::string Conversion::notes() const
{
    std::lock_guard lock(m_mutex);
    return m_notes;
}

void Conversion::fail(int32_t code, const std::string &text)
{
    // Once stopped, what the stop interrupts (a write, a read) fails too: that is the abort,
    // not an error to report.
    const bool stopped = m_abort.load();
    std::lock_guard lock(m_mutex);
    // The first error stays, with one exception: an abort recorded while nobody had asked to stop
    // gives way to a real error. If one thread records ErrAborted and another then reports
    // ErrOutput, ErrOutput is kept.
    if (m_errorCode == 0 || (m_errorCode == ErrAborted && code != ErrAborted && !stopped)) {
        m_errorCode = stopped ? ErrAborted : code;
        m_errorText = stopped ? "The conversion was aborted." : text;
    }
}

} // namespace mcl
