// The Join dialog: several sources, each whole or cut to its own range, converted one after
// the other into one output file.
#pragma once

#include "TaskDialog.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTimePicker;

// The texts of a ListViewJoin row, by column: the four shown, then two without a column.
namespace JoinColumn {
enum : int {
    Source = 0,   // caption: the source path
    Duration = 1, // sub-item 0: end minus start, "H:mm:ss"
    Start = 2,    // sub-item 1
    End = 3,      // sub-item 2
    Length = 4,   // sub-item 3: whole length of the source (hidden)
    Frames = 5,   // sub-item 4: whole frame count, decimal (hidden)
    Count = 6
};
}

class TFormJoin final : public TTaskDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormJoin)
public:
    explicit TFormJoin(MclHandle engine, QWidget *parent = nullptr);

    // One row per source in join order; every fact about a source lives in its row's texts
    // (JoinColumn). Several rows may be selected; the commands act on the first selected one.
    QTreeWidget *ListViewJoin;
    QPushButton *BitBtn1, *BitBtn2;
    QToolButton *SpeedButton3, *SpeedButton2, *SpeedButton1; // up, down, remove
    QGroupBox *GroupBox3;
    QLabel *Label1, *Label3;
    TTimePicker *DateTimePicker1, *DateTimePicker2;
    QPushButton *BitBtn6, *BitBtn7;
    QLabel *Label2;
    QLineEdit *Edit2; // output path
    QPushButton *BitBtn3;
    QFrame *Bevel1;
    QPushButton *BitBtn5, *BitBtn4;

    // Appends a row with the six texts of a source (editing a queued task, and Insert File).
    QTreeWidgetItem *AppendRow(const QString &source, int32_t from, int32_t to, int32_t length,
                               int32_t frames);
    // The first selected row in list order, or nullptr.
    QTreeWidgetItem *FirstSelected() const;

    void BitBtn1Click();
    void BitBtn2Click();
    void ListViewJoinChange();
    void BitBtn6Click();
    void BitBtn7Click();
    void SpeedButton3Click();
    void SpeedButton2Click();
    void SpeedButton1Click();
    void BitBtn3Click();
    void BitBtn5Click();
    void BitBtn4Click();
    void ChangeOutput(const QString &ext) override;

private:
    QString TracksSource() const override;
    void moveFirstSelected(int by);
};
