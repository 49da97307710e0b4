// A disc waiting in the queue: what Make Disc chose, kept until the conversions that make its
// titles have run and the image is made. It lives in a small file of its own beside the task
// list, so the task-list file and whoever reads it are untouched.
#pragma once

#include "DiscFit.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One task's titles, as the disc knows them without the task: completed tasks are not kept in
// the task list, so a title converted before a restart is found again by its files.
struct QueuedDiscTask {
    QStringList outputs;   // its titles' files in play order (a Split: one per clip)
    QList<double> seconds; // each title's playing length
    bool wide = false;     // 16:9
    bool done = false;     // converted
    QStringList names;     // each title's name on the menu as the user gave it; empty: its own

    bool operator==(const QueuedDiscTask &o) const
    {
        return outputs == o.outputs && seconds == o.seconds && wide == o.wide && done == o.done && names == o.names;
    }
};

struct QueuedDisc {
    DiscTarget target = DiscTarget::Dvd;
    bool pal = false;
    QString capacity;        // as typed: DVD-5, CD80, 120MB, ...
    int chapterMinutes = 5;
    bool menu = true;
    QString image;           // NAME.iso or NAME.cue
    bool fitted = false;     // Fit was applied: waiting titles follow the sizes really written
    bool toppedUp = false;   // its full titles were made again to fill the disc (once only)
    // The tasks whose outputs are its titles, in play order.
    QList<QueuedDiscTask> tasks;
    // Why the last attempt to make it failed; a failed disc is not tried again until it is
    // queued again.
    QString failure;

    bool operator==(const QueuedDisc &o) const;
};

QByteArray QueuedDiscText(const QueuedDisc &disc);
// nullopt, with the reason in `why`, for text that is not a disc this program wrote.
std::optional<QueuedDisc> ParseQueuedDisc(const QByteArray &text, QString *why = nullptr);

// The file beside the task-list file at `taskListPath`.
QString QueuedDiscFilePath(const QString &taskListPath);
// Reads the file; nullopt when there is none or it is unreadable or damaged.
std::optional<QueuedDisc> LoadQueuedDisc(const QString &path, QString *why = nullptr);
// Writes the disc atomically, or removes the file when there is none. False with the reason.
bool SaveQueuedDisc(const std::optional<QueuedDisc> &disc, const QString &path, QString *error = nullptr);
