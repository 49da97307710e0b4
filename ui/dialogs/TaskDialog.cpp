#include "TaskDialog.h"

#include "FwError.h"
#include "OutputName.h"
#include "Platform.h"
#include "SourceProbe.h"
#include "TaskListFile.h"
#include "TracksDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {
// A source whose length is found by reading it to its end (a raw stream of gigabytes) takes
// seconds: the probe runs beside the window, which keeps painting, and takes no input meanwhile.
void readRecordBesideWindow(SourceFacts &facts)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    const QString path = facts.path;
    watcher.setFuture(QtConcurrent::run([path, &facts] { ReadSourceRecord(path, facts); }));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The watcher says finished only through this loop's events, so none is missed.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
}
} // namespace

TTaskDialog::TTaskDialog(MclHandle engine, const QString &caption, int clientHeight, int panelTop,
                         bool closeCodecListOnMatch, QWidget *parent)
    : QDialog(parent), Engine(engine)
{
    setWindowTitle(caption);
    // Before any control exists: labels size themselves to their text once, when made.
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(632, clientHeight);
    Panel = new OutputPanel(*this, *this, engine, closeCodecListOnMatch, this);
    Panel->move(14, panelTop);
}

void TTaskDialog::AddTracksButton(int y, QWidget *after)
{
    BtnTracks = new QPushButton(QStringLiteral("Tracks..."), this);
    BtnTracks->setObjectName(QStringLiteral("BtnTracks"));
    BtnTracks->setGeometry(12, y, 75, 25);
    BtnTracks->setToolTip(QStringLiteral("Which sound and which subtitles"));
    setTabOrder(after, BtnTracks);
    connect(BtnTracks, &QPushButton::clicked, this, [this] {
        TTracksDialog dialog(TracksSource(), AudioTrack, SubtitleTrack, this);
        if (Panel->Settings().target == Format::Dvd)
            dialog.showDvdChoice(AudioTracks, SubtitleStreams);
        if (dialog.exec() == QDialog::Accepted)
            SetTrackChoice(dialog.sound(), dialog.subtitles(), dialog.soundList(), dialog.subtitleStreams());
    });
}

void TTaskDialog::SetTrackChoice(const QString &sound, const QString &subtitles, const QString &soundList, const QString &streams)
{
    AudioTrack = sound;
    SubtitleTrack = subtitles;
    AudioTracks = soundList;
    SubtitleStreams = streams;
    if (!BtnTracks)
        return;
    QString summary = TrackChoiceSummary(sound, subtitles);
    if (!soundList.isEmpty() || !streams.isEmpty()) {
        QStringList dvd;
        if (!soundList.isEmpty())
            dvd << QStringLiteral("DVD sound %1").arg(soundList);
        if (!streams.isEmpty())
            dvd << QStringLiteral("DVD subtitles %1").arg(streams);
        summary = summary.isEmpty() ? dvd.join(QStringLiteral(", ")) : summary + QStringLiteral(", ") + dvd.join(QStringLiteral(", "));
    }
    BtnTracks->setToolTip(summary.isEmpty() ? QStringLiteral("Which sound and which subtitles") : summary);
    // A choice other than the defaults shows on the button itself.
    QFont f = BtnTracks->font();
    f.setBold(!summary.isEmpty());
    BtnTracks->setFont(f);
}

void TTaskDialog::reject()
{
    done(mrCancel);
}

std::optional<SourceFacts> TTaskDialog::ChooseSource()
{
    const QString path = Platform::instance().openFileName(this, QStringLiteral("Open"), FileDialogFilter(MediaFileFilter()));
    if (path.isEmpty())
        return std::nullopt;
    return ProbeChosenSource(path);
}

std::optional<SourceFacts> TTaskDialog::ProbeChosenSource(const QString &path)
{
    Platform &platform = Platform::instance();
    SourceFacts s;
    s.path = path;
    if (HasLineBreak(s.path)) {
        platform.hint(this, BrowseText::LineBreak);
        return std::nullopt;
    }
    if (const QString tooLong = SourcePathProblem(s.path); !tooLong.isEmpty()) {
        platform.hint(this, tooLong);
        return std::nullopt;
    }

    // A file the engine cannot read has no frame rate: the dialogs say "no video" for both.
    readRecordBesideWindow(s);

    if (!(s.frameRate > 0) || !std::isfinite(s.frameRate)) {
        platform.hint(this, BrowseText::NoVideo);
        return std::nullopt;
    }
    const double rounded = std::isnan(s.seconds) || s.seconds < 0 ? 0.0 : std::nearbyint(s.seconds);
    // The pickers and time texts are times of day.
    if (!(rounded < 86400.0)) {
        platform.hint(this, BrowseText::TooLong);
        return std::nullopt;
    }
    s.length = static_cast<int32_t>(rounded);
    return s;
}

void TTaskDialog::Accept()
{
    if (ConvertTo == QLatin1String("AVI")) {
        try {
            WriteCodecPreference(Codec);
        } catch (const FwError &e) {
            // Only the remembering failed; the task the user set up is still good.
            Platform::instance().showError(this, e.text());
        }
    }
    done(mrOk);
}
