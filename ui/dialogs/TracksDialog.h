// The small dialog behind "Tracks...": which sound and which subtitles a task's source gives.
#pragma once

#include "TrackChoice.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TTracksDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTracksDialog)
public:
    // `sound` and `subtitles`: the choice so far, as the task keeps it ("", "2", "deu", "none",
    // a file).
    TTracksDialog(const QString &source, const QString &sound, const QString &subtitles, QWidget *parent);

    QString sound() const;
    QString subtitles() const;

    QComboBox *ComboSound;
    QComboBox *ComboSubtitles;
    QPushButton *BtnFile; // adds a subtitle file to the list and chooses it
    QPushButton *BtnOk;
    QPushButton *BtnCancel;
    QLabel *LabelNote; // what could not be read

private:
    void addSubtitleFile(const QString &path);
};

// One line for the button's tooltip and the task: "Sound 2, subtitles none"; empty for the
// defaults.
QString TrackChoiceSummary(const QString &sound, const QString &subtitles);
