// The conversion's thread pipeline as its two sides see it: the reader (SourceReader.cpp)
// decodes and filters each source in turn and pushes frames; the encoder thread
// (Conversion.cpp) pops them and writes the output. Private to the engine.
#pragma once

#include "AvOwners.h"
#include "Conversion.h"
#include "Output.h"
#include "Probe.h"
#include "Source.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mcl {

// Frames on their way from the reader to the encoder thread.
struct Item {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVFrameUPtr frame;
    AVPacketUPtr packet; // a subpicture, for the plan's subpicture stream `stream`
    size_t stream = 0;
    int sound = 0; // the output's sound stream a sound frame belongs to
};

class ItemQueue {
public:
    explicit ItemQueue(size_t capacity) : m_capacity(capacity) {}

    void setCapacity(size_t capacity)
    {
        std::lock_guard lock(m_mutex);
        m_capacity = capacity;
    }

    // False when the conversion was aborted.
    bool push(Item item)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [&] { return m_aborted || m_items.size() < m_capacity; });
        if (m_aborted)
            return false;
        m_items.push_back(std::move(item));
        m_notEmpty.notify_one();
        return true;
    }

    // False when the queue is closed and empty, or aborted.
    bool pop(Item &item)
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [&] { return m_aborted || m_closed || !m_items.empty(); });
        if (m_aborted || m_items.empty())
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        m_notFull.notify_one();
        return true;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_notEmpty.notify_all();
    }

    // Takes frames again after close(), for a second pass over the sources.
    void reopen()
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
    }

    void abort()
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<Item> m_items;
    size_t m_capacity;
    bool m_closed = false;
    bool m_aborted = false;
};

inline int interruptCallback(void *opaque)
{
    return static_cast<const std::atomic<bool> *>(opaque)->load() ? 1 : 0;
}

inline std::string quotedPath(const std::string &path) { return "\"" + path + "\""; }

struct SourceInfo {
    ProbeResult probe;
};

struct Pipeline {
    explicit Pipeline(Conversion &c) : conversion(c), queue(12)
    {
        interrupt.callback = interruptCallback;
        interrupt.opaque = const_cast<std::atomic<bool> *>(&c.abortFlag());
    }

    Conversion &conversion;
    ItemQueue queue;
    AVIOInterruptCB interrupt{};
    std::string destination;
    TempOutput temp;
    OutputPlan plan;
    std::vector<SourceInfo> infos;
    std::unique_ptr<OutputFile> output;
    // Reader side: what has been handed to the encoder so far, over all sources: pictures,
    // and the samples of each sound stream.
    int64_t videoOut = 0;
    std::vector<int64_t> audioOut;

    void run();
    void setup();
    void openOutput();
    // Reads every source through the output; `last` is the pass that writes the file.
    void runPass(bool last);
    void encodeLoop(bool last);
    void push(AVMediaType type, AVFrameUPtr frame, int sound = 0)
    {
        if (!queue.push(Item{type, std::move(frame), nullptr, 0, sound}))
            throw Failure{ErrAborted, "The conversion was aborted."};
    }
    void pushSubpicture(size_t stream, AVPacketUPtr packet)
    {
        Item item{AVMEDIA_TYPE_SUBTITLE, nullptr, std::move(packet), stream};
        if (!queue.push(std::move(item)))
            throw Failure{ErrAborted, "The conversion was aborted."};
    }
    void checkAbort() const
    {
        if (conversion.abortRequested())
            throw Failure{ErrAborted, "The conversion was aborted."};
    }
};


// Reads one source to its end (or its range's) into the pipeline. Throws Failure.
void readSource(Pipeline &p, const SourceSpec &desc, const SourceInfo &info);

} // namespace mcl
