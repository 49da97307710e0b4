// The output settings panel that the Convert, Split and Join dialogs embed: target format, the
// MPEG-family settings, and the AVI settings with the codec choice. The controls keep their
// form names as object names and as members, so the main window's transfer reaches them the
// same way in all three dialogs.
#pragma once

#include "AviCodecs.h"

#include "MclDef.h"
#include "OutputSettings.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <cstdint>

// Values the panel keeps for its dialog; each dialog carries them as its own fields.
struct TPanelValues {
    QString ConvertTo = QStringLiteral("DVD");
    int32_t Codec = 0;
    bool HasLowerDivx = false;    // the engine's codec list holds 'divx'
    bool CodecListFilled = false; // the codec list has been built for this dialog
    int32_t SourceX = 0;
    int32_t SourceY = 0;
    double SourceFramerate = 0;   // rounded to two decimals
};

// What a dialog does with its output name or names when the target format changes.
class OutputHost {
public:
    // ext without the dot: "mpg" or "avi".
    virtual void ChangeOutput(const QString &ext) = 0;

protected:
    ~OutputHost() = default;
};

// Four-character codes the panel knows, first character in the lowest byte.

// Deselects a radio button without selecting another (an exclusive group otherwise refuses).
void DeselectRadio(QRadioButton *button);

class OutputPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputPanel)
public:
    // The panel spans the three group boxes: place it at left 14 and the dialog's panel top.
    // closeListOnMatch: the codec list closes its open drop-down once the typed search text is
    // a whole entry (the Convert dialog's list does, the others stay open).
    OutputPanel(TPanelValues &values, OutputHost &host, MclHandle engine, bool closeListOnMatch,
                QWidget *parent);

    // "Convert to"
    QGroupBox *GroupBox7;
    QRadioButton *r1, *r2, *r3, *r4, *r5, *r6;
    // MPEG-family settings
    QGroupBox *GroupBox1;
    QLabel *Label8, *Label9, *Label10, *Label11, *Label16;
    QRadioButton *R11, *r12;
    QFrame *Bevel2;
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4;
    // AVI settings
    QGroupBox *GroupBox2;
    QLabel *Label17, *Label18, *Label19, *Label20;
    QRadioButton *RadioButton1, *RadioButton2;
    QComboBox *ComboBox5;
    QPushButton *BitBtn8;
    QFrame *Bevel3;
    QComboBox *ComboBox7, *ComboBox8, *ComboBox9;
    QComboBox *ComboBox6; // hidden: the codec code of each ComboBox5 entry, as decimal text

    // Handlers; the radio ones run whenever their button becomes selected, by the user or by
    // code (setChecked), and never on deselection.
    void r1Click();
    void r2Click();
    void r3Click();
    void r4Click();
    void r5Click();
    void r6Click();
    void R11Click();
    void r12Click();
    // True when the typed character may go into the box.
    static bool ComboBox1KeyPress(QChar key);
    static bool ComboBox3KeyPress(QChar key);
    // Run when the focus leaves a size box (ComboBox1KeyPress family) or a rate box.
    void ComboBox1Exit(QComboBox *box);
    void ComboBox3Exit(QComboBox *box);
    // The user picked a codec; the transfer calls it after selecting an entry itself.
    void ComboBox5Change();
    void RadioButton1Click();
    void RadioButton2Click();
    void BitBtn8Click();

    // After a successful probe: the source entries and fields, then DVD and NTSC.
    void SetSourceValues(int32_t width, int32_t height, double frameRate);
    // Replaces item 0 of the size and rate boxes of both groups with "<text> (Source)",
    // leaving every box's text as it is.
    void SetSourceEntries(const QString &width, const QString &height, const QString &rate);
    // Runs the exit check of the size or rate box that has the focus, if any: a dialog
    // accepted with Enter has not seen the focus leave that box.
    void CheckFocusedBox();

    // The settings the panel shows, for the target its values hold; a size or rate box with no
    // number gives 0. Throws FwError for a text that is not a number, before anything is read
    // into a task (ReadSizeBox, ReadRateBox: one message wherever the panel is read).
    OutputSettings Settings() const;
    // Shows the settings: selects the target and TV buttons (their handlers set the presets,
    // the extension and the codec list), then puts the sizes, rate, quality and codec over them.
    void ShowSettings(const OutputSettings &settings);

    // The selected target format as the buttons say, "" when none is selected.
    QString SelectedFormat() const;
    // The button of a target format; nullptr for a name that is none.
    QRadioButton *FormatButton(const QString &format) const;
    // The output browse: the save dialog with the selected format's filter, default extension
    // and initialPath. The chosen path, or "" when cancelled or refused (a line break).
    QString BrowseOutput(QWidget *owner, const QString &initialPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // r1 to r6, in the order of OutputFormats().
    QList<QRadioButton *> formatButtons() const;
    void mpegFamilyClick(const QString &format, bool fixedSize);
    void setPreset(const QString &format, bool ntsc);
    void bringToFront(QGroupBox *group);
    void chooseCodec();
    void selectCodecEntry();
    QRadioButton *codecButtonFor(int32_t code) const;
    bool isSizeBox(QObject *o) const;
    bool isRateBox(QObject *o) const;

    TPanelValues &m_values;
    OutputHost &m_host;
    MclHandle m_engine;
    bool m_closeListOnMatch;
    QString m_listSearch; // typed search text of ComboBox5's open list
    qint64 m_listSearchTime = 0;
};
