// The Convert dialog: one source, whole or cut to one time range, to one output file.
#pragma once

#include "TaskDialog.h"

class QGroupBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TTimePicker;

class TFormInput final : public TTaskDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormInput)
public:
    explicit TFormInput(MclHandle engine, QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *Edit1; // source path
    QPushButton *BitBtn1, *BitBtn2;
    QGroupBox *GroupBox3;
    QLabel *Label6, *Label7, *Label3, *Label4; // Label7: length of the chosen range
    TTimePicker *DateTimePicker1, *DateTimePicker2;
    QPushButton *btnSetTime, *BitBtn7;
    QLabel *Label2;
    QLineEdit *Edit2; // output path
    QPushButton *BitBtn3;
    QFrame *Bevel1;
    QPushButton *BitBtn5, *BitBtn4;

    void BitBtn1Click();
    // What BitBtn1Click does after the file dialog, for a file chosen elsewhere.
    void OpenSource(const QString &path);
    void BitBtn2Click();
    void btnSetTimeClick();
    void BitBtn7Click();
    void BitBtn3Click();
    void BitBtn5Click();
    void BitBtn4Click();
    void ChangeOutput(const QString &ext) override;

private:
    QString TracksSource() const override;
    bool rangeIsGood() const;
    void useSource(const std::optional<SourceFacts> &s);
    void showLength(int32_t seconds);
};
