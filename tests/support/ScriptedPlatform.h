// Test double of the platform: answers from a script and records every request. Installed for
// the lifetime of the object. Power-off is only recorded, never performed.
#pragma once

#include "Platform.h"

#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

class ScriptedPlatform final : public Platform {
public:
    struct Message {
        QString kind; // "Hint", "Confirm" or "Error"
        QString text;
    };

    ScriptedPlatform() { Platform::setInstance(this); }
    ~ScriptedPlatform() override { Platform::setInstance(nullptr); }

    // Answers, taken in order; when the queue is empty Confirm answers No and file dialogs
    // answer "" (cancelled).
    QQueue<bool> confirmAnswers;
    QQueue<QString> openAnswers;
    QQueue<QString> saveAnswers;
    QQueue<QStringList> openManyAnswers; // several files at once
    QQueue<QString> folderAnswers;
    // Runs inside confirm() before it answers (a close during a run, say).
    std::function<void(const QString &)> onConfirm;

    QList<Message> messages;
    QStringList opened;   // openWithDefaultApp paths
    QStringList filters;  // filter of every file dialog shown
    int powerOffs = 0;
    std::function<void()> onPowerOff;

    void hint(QObject *, const QString &text) override { messages.append({QStringLiteral("Hint"), text}); }
    bool confirm(QObject *, const QString &text, bool) override
    {
        messages.append({QStringLiteral("Confirm"), text});
        if (onConfirm)
            onConfirm(text);
        return confirmAnswers.isEmpty() ? false : confirmAnswers.dequeue();
    }
    void showError(QObject *, const QString &text) override { messages.append({QStringLiteral("Error"), text}); }
    QString openFileName(QObject *, const QString &, const QString &filter, const QString &) override
    {
        filters << filter;
        return openAnswers.isEmpty() ? QString() : openAnswers.dequeue();
    }
    QString saveFileName(QObject *, const QString &, const QString &filter, const QString &) override
    {
        filters << filter;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
    }
    QStringList openFileNames(QObject *, const QString &, const QString &filter) override
    {
        filters << filter;
        return openManyAnswers.isEmpty() ? QStringList() : openManyAnswers.dequeue();
    }
    QString existingDirectory(QObject *, const QString &, const QString &) override
    {
        return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
    }
    void openWithDefaultApp(const QString &path) override { opened << path; }
    void powerOff() override
    {
        ++powerOffs;
        if (onPowerOff)
            onPowerOff();
    }

    QStringList texts(const QString &kind) const
    {
        QStringList out;
        for (const auto &m : messages)
            if (m.kind == kind)
                out << m.text;
        return out;
    }
};
