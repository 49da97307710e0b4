#include "TracksDialog.h"

#include "Platform.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Selects the entry carrying `choice`; a choice the list does not hold (a language, a file)
// gets an entry of its own.
void select(QComboBox *box, const QString &choice, const QString &label)
{
    int at = box->findData(choice);
    if (at < 0) {
        box->addItem(label, choice);
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
}

} // namespace

TTracksDialog::TTracksDialog(const QString &source, const QString &sound, const QString &subtitles, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTracks"));
    setWindowTitle(QStringLiteral("Tracks"));
    ComboSound = new QComboBox(this);
    ComboSound->setObjectName(QStringLiteral("ComboSound"));
    ComboSubtitles = new QComboBox(this);
    ComboSubtitles->setObjectName(QStringLiteral("ComboSubtitles"));
    BtnFile = new QPushButton(QStringLiteral("File..."), this);
    BtnFile->setObjectName(QStringLiteral("BtnFile"));
    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    LabelNote = new QLabel(this);
    LabelNote->setObjectName(QStringLiteral("LabelNote"));
    LabelNote->setWordWrap(true);

    ComboSound->addItem(QStringLiteral("The source's default"), QString());
    ComboSubtitles->addItem(QStringLiteral("Only forced lines in the sound's language"), QString());
    ComboSubtitles->addItem(QStringLiteral("None"), QStringLiteral("none"));
    QList<SourceTrack> tracks;
    QString error;
    if (source.isEmpty()) {
        LabelNote->setText(QStringLiteral("Choose a source to see its tracks."));
    } else if (!ReadTracks(source, tracks, &error)) {
        LabelNote->setText(error);
    }
    // Numbers, not files: in Join and Convert Files the choice applies to every source, each
    // with the files beside it.
    for (const SourceTrack &t : tracks)
        (t.kind == MCL_TRACK_SOUND ? ComboSound : ComboSubtitles)->addItem(TrackText(t), QString::number(t.number));
    select(ComboSound, sound, sound);
    if (SubtitleChoiceKind(subtitles) == ChoiceKind::File)
        addSubtitleFile(subtitles);
    else
        select(ComboSubtitles, subtitles, subtitles);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Sound:"), this), 0, 0);
    grid->addWidget(ComboSound, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Subtitles:"), this), 1, 0);
    grid->addWidget(ComboSubtitles, 1, 1);
    grid->addWidget(BtnFile, 1, 2);
    grid->addWidget(LabelNote, 2, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    grid->addLayout(buttons, 3, 0, 1, 3);
    ComboSound->setMinimumWidth(320);

    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnFile, &QPushButton::clicked, this, [this] {
        const QString path = Platform::instance().openFileName(this, QStringLiteral("Subtitle file"),
                                                               QStringLiteral("Subtitle files (*.srt *.ass *.ssa *.vtt *.idx);;All files (*)"));
        if (path.isEmpty())
            return;
        QList<SourceTrack> inFile;
        ResolvedTracks resolved;
        QString problem;
        if (!ResolveTracks(QString(), path, inFile, resolved, problem)) {
            Platform::instance().hint(this, problem);
            return;
        }
        addSubtitleFile(path);
    });
}

void TTracksDialog::addSubtitleFile(const QString &path)
{
    select(ComboSubtitles, path, QStringLiteral("File: %1").arg(QFileInfo(path).fileName()));
}

QString TTracksDialog::sound() const { return ComboSound->currentData().toString(); }

QString TTracksDialog::subtitles() const { return ComboSubtitles->currentData().toString(); }

QString TrackChoiceSummary(const QString &sound, const QString &subtitles)
{
    if (sound.isEmpty() && subtitles.isEmpty())
        return QString();
    QStringList parts;
    parts << (sound.isEmpty() ? QStringLiteral("Default sound") : QStringLiteral("Sound %1").arg(sound));
    if (!subtitles.isEmpty())
        parts << QStringLiteral("subtitles %1").arg(SubtitleChoiceKind(subtitles) == ChoiceKind::File ? QFileInfo(subtitles).fileName() : subtitles);
    return parts.join(QStringLiteral(", "));
}
