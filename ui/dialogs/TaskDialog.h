// What the Convert, Split and Join dialogs share: the embedded output settings panel with its
// values, the source probe, the modal results and the end of an accepted dialog.
#pragma once

#include "MclDef.h"
#include "OutputPanel.h"
#include "SourceProbe.h"

#include <QDialog>

#include <cstdint>
#include <optional>

// Modal results: 1 only from an OK handler after its checks; Cancel and the close box give 2.
enum ModalResult : int { mrOk = 1, mrCancel = 2 };

// Use: create the dialog with the engine instance; to edit a queued task, fill the panel, the
// fields and the source controls; exec() gives mrOk only after OK's checks, mrCancel otherwise;
// read the fields and controls before destroying the dialog.
class QPushButton;

class TTaskDialog : public QDialog, public TPanelValues, protected OutputHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTaskDialog)
public:
    // The main window reads and writes the panel's controls through Panel (Panel->r1,
    // Panel->ComboBox7, ...) and the values as the dialog's own fields.
    OutputPanel *Panel;

    int32_t TotalFrame = 0;
    int32_t TotalLen = 0;
    int32_t RealFrame = 0; // computed by OK
    int32_t RealLen = 0;   // computed by OK

    // The target format's extension for the dialog's output name or names.
    void ChangeOutput(const QString &ext) override = 0;

    // Cancel, Escape and the close box.
    void reject() override;

    // Track choice of the task, as the task keeps it ("" for the source's default).
    QString AudioTrack;
    QString SubtitleTrack;
    QString AudioTracks;     // DVD: the tracks kept side by side
    QString SubtitleStreams;
    // "Tracks...", at the left of the OK/Cancel row: opens the track choice for the source.
    QPushButton *BtnTracks = nullptr;
    // Shows a choice made elsewhere (a task being edited) on the button.
    void SetTrackChoice(const QString &sound, const QString &subtitles, const QString &soundList = QString(),
                        const QString &streams = QString());

protected:
    // engine: the engine instance that the codec choice talks to.
    TTaskDialog(MclHandle engine, const QString &caption, int clientHeight, int panelTop,
                bool closeCodecListOnMatch, QWidget *parent);

    // Source browse: the media-file dialog and the probe. Empty when cancelled or refused; a
    // refusal has told the user why (no video, 24 hours or more, a line break).
    std::optional<SourceFacts> ChooseSource();
    // The probe and checks of ChooseSource for a path chosen elsewhere (dropped, named on a
    // command line); a refusal tells the user why.
    std::optional<SourceFacts> ProbeChosenSource(const QString &path);
    // The end of a successful OK: remembers an AVI codec and closes with mrOk.
    void Accept();
    // Runs the exit check of a focused size or rate box before OK reads anything.
    void FinishEditing() { Panel->CheckFocusedBox(); }
    // Makes the Tracks button at the left end of the row whose top is `y`, last in the tab
    // order after `after`.
    void AddTracksButton(int y, QWidget *after);
    // The source whose tracks the Tracks dialog lists: the (first) source chosen.
    virtual QString TracksSource() const = 0;

    MclHandle Engine;
};
