// One run of MclConvert: the worker threads that decode, filter, encode and mux, and what the
// calling thread needs to follow them. Only the calling thread touches the public members.
#pragma once

#include "Engine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mcl {

struct Pipeline;

class Conversion final {
public:
    Conversion(const Settings &settings, std::vector<SourceSpec> sources);
    ~Conversion();
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;

    // Any thread; before start() it makes start() do nothing.
    void abort();
    bool abortRequested() const { return m_abort.load(); }

    // Checks what can be checked before anything is written, then starts the workers. False
    // with the error when the conversion cannot start.
    bool start();
    // Waits up to `ms` for the workers to end; true once they have.
    bool waitFinished(int ms);
    // After the workers ended: joins them, renames the result or removes the temporary file.
    // Returns the error code (0 on success).
    int32_t finish();

    int32_t stage() const { return m_stage.load(); }
    // Source frames consumed; over two passes, each pass's frames weighed by its share, so
    // that the count only grows and ends at the source's frames.
    int64_t framesConsumed() const;
    // The first error a worker met; code 0 when none.
    int32_t errorCode() const;
    std::string errorText() const;
    // Notes the workers left (any thread), one a line.
    void addNote(const std::string &text);
    std::string notes() const;

    // Worker side.
    void fail(int32_t code, const std::string &text);
    void setStage(int32_t stage) { m_stage.store(stage); }
    void addFrames(int64_t n) { m_frames.fetch_add(n); }
    // Two passes: the first counts for `firstShare` of the progress, the second for the rest.
    void beginPasses(double firstShare);
    void beginSecondPass();
    void workerDone();

    const Settings &settings() const { return m_settings; }
    const std::vector<SourceSpec> &sources() const { return m_sources; }
    const std::atomic<bool> &abortFlag() const { return m_abort; }

private:
    Settings m_settings;
    std::vector<SourceSpec> m_sources;
    std::atomic<bool> m_abort{false};
    std::atomic<int32_t> m_stage{MCL_PROGRESS_OPENING};
    std::atomic<int64_t> m_frames{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int32_t m_errorCode = 0;
    std::string m_errorText;
    std::string m_notes;
    int m_workersRunning = 0;
    int64_t m_passBase = 0;
    double m_passShare = 1.0;

    std::unique_ptr<Pipeline> m_pipeline;
    std::vector<std::thread> m_threads;
    bool m_started = false;
};

} // namespace mcl
