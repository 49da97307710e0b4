// The small dialog behind "Tracks...": which sound and which subtitles a task's source gives.
#pragma once

#include "TrackChoice.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

class TTracksDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTracksDialog)
public:
    // `sound` and `subtitles`: the choice so far, as the task keeps it ("", "2", "deu", "none",
    // a file).
    TTracksDialog(const QString &source, const QString &sound, const QString &subtitles, QWidget *parent);

    // A DVD task's choice as well: the tracks it keeps side by side ("" for every track, or
    // a list) and whether the chosen subtitles are burned in. Shown only for DVD.
    void showDvdChoice(const QString &soundList, const QString &streams);

    QString sound() const;
    QString subtitles() const;
    QString soundList() const;
    QString subtitleStreams() const;

    QComboBox *ComboSound;
    QComboBox *ComboSubtitles;
    QPushButton *BtnFile; // adds a subtitle file to the list and chooses it
    QPushButton *BtnOk;
    QPushButton *BtnCancel;
    QLabel *LabelNote; // what could not be read
    QListWidget *ListSound = nullptr;     // DVD: sound tracks kept, the chosen sound first
    QListWidget *ListSubtitles = nullptr; // DVD: subtitle tracks the viewer can switch on
    QCheckBox *CheckBurn = nullptr;       // DVD: burn the chosen subtitles into the picture

private:
    void addSubtitleFile(const QString &path);
    QList<SourceTrack> m_tracks;
};

// One line for the button's tooltip and the task: "Sound 2, subtitles none"; empty for the
// defaults.
QString TrackChoiceSummary(const QString &sound, const QString &subtitles);
