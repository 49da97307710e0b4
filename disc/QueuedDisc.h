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

struct QueuedDisc {
    DiscTarget target = DiscTarget::Dvd;
    bool pal = false;
    QString capacity;        // as typed: DVD-5, CD80, 120MB, ...
    int chapterMinutes = 5;
    bool menu = true;
    QString image;           // NAME.iso or NAME.cue
    bool fitted = false;     // Fit was applied: waiting titles follow the sizes really written
    // The tasks whose outputs are its titles, in play order, each named by its outputs (a
    // Split task has one per clip).
    QList<QStringList> tasks;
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
