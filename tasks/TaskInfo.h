// Task records: what a queued task is. Where it stands in the queue (row, status) is the task
// table's business, not the record's.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One source piece of a task.
struct TItemInfo {
    QString Source;
    QString Dest;
    int32_t FromTime = 0; // whole seconds from the start of the source
    int32_t ToTime = 0;
    bool IsFull = false;  // true: the whole source is used, FromTime/ToTime are not applied
    int32_t TimeLen = 0;  // Join items: whole length of the source in seconds
    int32_t FrameLen = 0; // Join items: whole frame count of the source
};

enum TaskKind : int32_t { TaskConvert = 1, TaskJoin = 2, TaskSplit = 3 };

// One queued task.
struct TTaskInfo {
    QString ConvertTo;      // "DVD", "AVI", "VCD", "SVCD", "MPEG-1", "MPEG-2"
    int32_t Codec = 0;      // AVI four-character code, first character in the lowest byte
    QString TV;             // "NTSC" or "PAL"; empty in a new AVI task
    int32_t X = 0;
    int32_t Y = 0;
    double Framerate = 0;
    int32_t Quality = 0;    // 0 Fast, 1 High
    int32_t RealFrame = 0;  // source frames the task will process: the 100% mark of progress
    double Duration = 0;    // selected source time as a time of day (fraction of a day)
    int32_t TotalLen = 0;
    int32_t TotalFrame = 0;
    int32_t Task = 0;       // TaskKind
    std::vector<std::unique_ptr<TItemInfo>> Items;
    int32_t SourceX = 0;
    int32_t SourceY = 0;
    double SourceFramerate = 0;
    // Track choice: empty for the source's default. Sound: a track number or a language;
    // subtitles: a number, a language, a subtitle file or "none".
    QString AudioTrack;
    QString SubtitleTrack;
    // DVD only, the tracks kept side by side as the disc's streams. Sound: empty for every
    // track (default first) unless AudioTrack names one; "all"; or numbers or languages,
    // "2,1" or "deu,eng", the first the default. Subtitles: empty for every subtitle track;
    // "none"; numbers or languages; or one subtitle file. SubtitleTrack is then what is
    // burned into the picture, if anything.
    QString AudioTracks;
    QString SubtitleStreams;
    int32_t VideoBitRate = 0; // bit/s fitted to a disc (DVD, SVCD); 0: the target's own rate
};

// Owns every task record. A record's position is its task id for the whole run: records are
// only appended, never removed or moved.
class TaskInfoList {
public:
    int count() const { return static_cast<int>(m_tasks.size()); }
    // The record with this id, or nullptr when there is none.
    TTaskInfo *at(int id) const
    {
        return id >= 0 && id < count() ? m_tasks[static_cast<size_t>(id)].get() : nullptr;
    }
    // Appends the record and returns its task id.
    int append(std::unique_ptr<TTaskInfo> task)
    {
        m_tasks.push_back(std::move(task));
        return count() - 1;
    }
    // Frees every record, each with its items first.
    void clear() { m_tasks.clear(); }

private:
    std::vector<std::unique_ptr<TTaskInfo>> m_tasks;
};

namespace Status {
inline const QString Waiting = QStringLiteral("Waiting");
inline const QString Running = QStringLiteral("Running");
inline const QString Completed = QStringLiteral("Completed");
inline const QString Stopped = QStringLiteral("Stopped");
inline const QString Failed = QStringLiteral("Failed");
} // namespace Status
