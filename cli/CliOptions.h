// framewell-cli's arguments: the options of every command read into one value, with the words
// for a request that cannot be run.
#pragma once

#include "OutputSettings.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace fwcli {

// Bad usage or an input that cannot be used: exit status 2, before anything runs.
class UsageError {
public:
    explicit UsageError(QString text) : m_text(std::move(text)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

struct Options {
    QString command;
    QStringList inputs;
    QString output;
    OutputSettings settings;
    QString codec;
    std::optional<std::pair<int32_t, int32_t>> range;
    int clips = 2;
    bool queue = false;
    bool json = false;
    QString listPath;
    QString audio;     // as typed: one track, "all" or a list (DVD keeps several)
    QString subtitles; // as typed: DVD streams, other targets burned in
    QString burn;      // --burn-subtitles
    // disc
    QString fit;
    int chapters = 5;
    bool menu = true;
    std::map<int, QString> names; // title number: its name on the menu
};

// Puts the track options into the task as its target keeps them.
void applyTrackOptions(const Options &o, TTaskInfo &task);

// Reads the arguments (the program name first); throws UsageError.
Options parse(const QStringList &arguments, QCommandLineParser &p);
// The options that do not belong to the command; throws UsageError.
void checkCommandOptions(const Options &o, const QCommandLineParser &p);
// The AVI codec as the panel would choose it: the one named, else the remembered one, else DivX.
int32_t chooseCodec(const QString &named);

} // namespace fwcli
