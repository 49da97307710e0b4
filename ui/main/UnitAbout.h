// The About box: product name, version, and where to get help.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TFormAbout final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormAbout)
public:
    explicit TFormAbout(QWidget *owner = nullptr);

    QLabel *Label1; // product name
    QLabel *Label2; // version
    // The maker's line, then the contact lines.
    QLabel *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
    QFrame *Bevel1;
    QPushButton *BitBtn1; // Close
};
