// The Split dialog: one source cut into 1 to 100 clips, each clip a time range written to its
// own output file.
#pragma once

#include "TaskDialog.h"

#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TTimePicker;

// The controls of one clip, owned by the dialog; they live until the row is removed or the
// dialog is destroyed.
struct TClipRow {
    QLabel *ClipLabel = nullptr; // "Clip<k>:"
    QLabel *StartLabel = nullptr;
    QLabel *EndLabel = nullptr;
    TTimePicker *StartPicker = nullptr;
    TTimePicker *EndPicker = nullptr;
    QLabel *OutputLabel = nullptr;
    QLineEdit *OutputEdit = nullptr;    // the clip's output path
    QPushButton *BrowseButton = nullptr; // its "Tag" property is the row's index in ClipRows
    int32_t SkipMark = 0;                // 0 take the clip, 1 skip it; written by OK
};

class TFormSplit final : public TTaskDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormSplit)
public:
    explicit TFormSplit(MclHandle engine, QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *Edit1; // source path of every clip
    QLabel *Label3;
    QSpinBox *SpinEdit1; // number of clips, 1 to 100; each change of its value runs SpinEdit1Change
    QLabel *Label4;
    QPushButton *BitBtn1, *BitBtn2;
    QScrollArea *ScrollBox1;
    QLabel *Label2; // end marker below the last row, so the scrolled area reaches past it
    QPushButton *BitBtn5, *BitBtn4;

    // Clip i + 1 is row i. Read after OK: rows whose SkipMark is 0 are the clips.
    QList<TClipRow> ClipRows;
    int32_t NextRowTop = 13; // content top of the next row to be added

    // Adds or removes rows at the end until there are as many as SpinEdit1 says.
    void SpinEdit1Change();
    void BitBtn1Click();
    void BitBtn2Click();
    // A row's "Browse": the output browse for that row's output file.
    void OnBrowse(QObject *sender);
    void BitBtn5Click();
    void BitBtn4Click();
    void ChangeOutput(const QString &ext) override;

private:
    QString TracksSource() const override;
    void addRow(int k);
    void removeLastRow();
    void placeEndMarker();
    QWidget *m_rows; // the scrolled content
};
