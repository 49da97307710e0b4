/*
 * Lets the user pick one sound and one subtitle choice for a source and, for a DVD, the set of
 * tracks to keep. The constructor reads the source's tracks into m_tracks and fills two combo
 * boxes whose item data is the stored choice string. showDvdChoice builds its check lists from
 * m_tracks and adds them to the same grid. The getters work the choice out from the widgets on
 * each call, so there is no separate result to keep in step.
 */
#include "TracksDialog.h"

#include "Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Selects the entry carrying `choice`; a choice the list does not hold (a language, a file)
// gets an entry of its own.
void select(QComboBox *box, const QString &choice, const QString &label)
{
    // The lookup goes by item data, not by label, so picking the same file twice selects its
    // existing entry instead of adding another.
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

    // The empty data stands for the default. An empty choice handed to select() finds this entry
    // and adds nothing.
    ComboSound->addItem(QStringLiteral("The source's default"), QString());
    ComboSubtitles->addItem(QStringLiteral("Only forced lines in the sound's language"), QString());
    ComboSubtitles->addItem(QStringLiteral("None"), QStringLiteral("none"));
    QList<SourceTrack> tracks;
    QString error;
    // With no source or a failed read the dialog still works: the note tells why, and the fixed
    // entries and the choices passed in remain selectable.
    if (source.isEmpty()) {
        LabelNote->setText(QStringLiteral("Choose a source to see its tracks."));
    } else if (!ReadTracks(source, tracks, &error)) {
        LabelNote->setText(error);
    }
    // Numbers, not files: in Join and Convert Files the choice applies to every source, each
    // with the files beside it.
    m_tracks = tracks;
    // The data is the track number as text, so a stored choice of "2" finds the entry of track 2.
    for (const SourceTrack &t : tracks)
        (t.kind == MCL_TRACK_SOUND ? ComboSound : ComboSubtitles)->addItem(TrackText(t), QString::number(t.number));
    select(ComboSound, sound, sound);
    // A file needs the route that labels it by its short name; other choices serve as their own
    // label.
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
    // showDvdChoice finds this layout again at row 3, column 0, so the two places must change
    // together.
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
        // Resolving with an empty source tests the subtitle file by itself. The tracks found are
        // dropped; a failure shows the problem and leaves the current choice as it was.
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

// Call at most once, after construction. Creating these widgets also switches the getters to DVD
// behaviour, since they test the pointers for null.
void TTracksDialog::showDvdChoice(const QString &soundList, const QString &streams)
{
    auto *grid = static_cast<QGridLayout *>(layout());
    ListSound = new QListWidget(this);
    ListSound->setObjectName(QStringLiteral("ListSound"));
    ListSubtitles = new QListWidget(this);
    ListSubtitles->setObjectName(QStringLiteral("ListSubtitles"));
    CheckBurn = new QCheckBox(QStringLiteral("Burn the chosen subtitles into the picture"), this);
    CheckBurn->setObjectName(QStringLiteral("CheckBurn"));
    // Choosing subtitles above burns them in, as for every target; unticked, they are only
    // one of the streams the viewer can switch on.
    const auto burnsChoice = [this] {
        const QString choice = ComboSubtitles->currentData().toString();
        return !choice.isEmpty() && choice != QLatin1String("none");
    };
    CheckBurn->setChecked(burnsChoice());
    // Connected after the first setChecked. Each later change of the subtitle choice sets the tick
    // anew, even over one the user changed by hand.
    connect(ComboSubtitles, &QComboBox::currentIndexChanged, CheckBurn, [this, burnsChoice] { CheckBurn->setChecked(burnsChoice()); });
    // A list names tracks by number or language; "" keeps them all, one sound choice keeps it alone.
    const auto named = [](const QString &list, const SourceTrack &t) {
        // For "1, deu" this accepts track 1 and each sound or subtitle track whose language
        // matches deu; spaces around the commas do not matter.
        for (QString part : list.split(QLatin1Char(','))) {
            part = part.trimmed();
            if (part == QString::number(t.number)
                || (SoundChoiceKind(part) == ChoiceKind::Language && MclSameLanguage(part.toUtf8().constData(), t.language.toUtf8().constData())))
                return true;
        }
        return false;
    };
    // An empty list falls back to the sound chosen above, the counterpart of soundList() returning
    // "" when that sound alone is kept. With sound "2" only track 2 starts ticked; with no sound
    // chosen, all do.
    const QString soundChoice = soundList.isEmpty() ? sound() : soundList;
    for (const SourceTrack &t : std::as_const(m_tracks)) {
        const bool isSound = t.kind == MCL_TRACK_SOUND;
        const bool kept = isSound ? soundChoice.isEmpty() || soundChoice == QLatin1String("all") || named(soundChoice, t)
                                  : streams.isEmpty() || (streams != QLatin1String("none") && named(streams, t));
        auto *item = new QListWidgetItem(TrackText(t), isSound ? ListSound : ListSubtitles);
        item->setData(Qt::UserRole, t.number);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(kept ? Qt::Checked : Qt::Unchecked);
    }
    // Taken before anything is added: the constructor filled rows 0 to 3, so this is 4, the new
    // widgets take rows 4 to 8 and the buttons move to row 9.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(QStringLiteral("On the DVD, sound tracks (the one above plays first):"), this), row, 0, 1, 3);
    grid->addWidget(ListSound, row + 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("On the DVD, subtitles the viewer can switch on:"), this), row + 2, 0, 1, 3);
    grid->addWidget(ListSubtitles, row + 3, 0, 1, 3);
    grid->addWidget(CheckBurn, row + 4, 0, 1, 3);
    // The OK and Cancel row stays last.
    if (QLayoutItem *buttons = grid->itemAtPosition(3, 0)) {
        // removeItem hands the item over without deleting it, and addItem gives the grid ownership
        // again.
        grid->removeItem(buttons);
        grid->addItem(buttons, row + 5, 0, 1, 3);
    }
    ListSound->setMaximumHeight(110);
    ListSubtitles->setMaximumHeight(110);
}

QString TTracksDialog::sound() const { return ComboSound->currentData().toString(); }

QString TTracksDialog::subtitles() const
{
    // On a DVD, subtitles are burned in only when asked for.
    if (CheckBurn && !CheckBurn->isChecked())
        return QString();
    return ComboSubtitles->currentData().toString();
}

// Sound "2" with tracks 1, 2 and 3 ticked gives "2,1,3"; sound "2" with only track 2 ticked gives
// "", as the single choice already says it. Without a chosen sound, ticking only track 3 gives
// "3".
QString TTracksDialog::soundList() const
{
    if (!ListSound)
        return QString();
    QStringList kept;
    bool all = true;
    for (int i = 0; i < ListSound->count(); ++i) {
        if (ListSound->item(i)->checkState() == Qt::Checked)
            kept << ListSound->item(i)->data(Qt::UserRole).toString();
        else
            all = false;
    }
    const QString first = sound();
    // Empty covers two cases: everything ticked with no sound preferred, and nothing ticked, where
    // the choice above stands alone.
    if ((all && first.isEmpty()) || kept.isEmpty())
        return QString();
    // The sound chosen above plays first, kept or not.
    if (!first.isEmpty()) {
        kept.removeAll(first);
        kept.prepend(first);
    }
    return kept.size() == 1 && kept.front() == first ? QString() : kept.join(QLatin1Char(','));
}

QString TTracksDialog::subtitleStreams() const
{
    if (!ListSubtitles)
        return QString();
    QStringList kept;
    for (int i = 0; i < ListSubtitles->count(); ++i)
        if (ListSubtitles->item(i)->checkState() == Qt::Checked)
            kept << ListSubtitles->item(i)->data(Qt::UserRole).toString();
    // Tested before the "none" case, so a source without subtitle tracks (0 of 0 ticked) yields ""
    // and not "none".
    if (kept.size() == ListSubtitles->count())
        return QString();
    return kept.isEmpty() ? QStringLiteral("none") : kept.join(QLatin1Char(','));
}

// Either default is spelled out only when the other choice is set: "" and "none" give "Default
// sound, subtitles none". A subtitle file is shown without its folder.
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
