/*
 * Builds the whole About dialog in its constructor, at fixed pixel positions in a window that
 * cannot be resized. The dialog font is set first; the name and version labels take bold copies of
 * it and the other labels inherit it. The controls are children of the dialog and are deleted with
 * it. The Close button ends the dialog through reject().
 */
#include "UnitAbout.h"

#include "FormBuild.h"
#include "FwBuildInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

using namespace FormBuild;

TFormAbout::TFormAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    // Before any label exists: labels size themselves to their text once, when made.
    QFont font;
    // The second family is used where the first is not installed.
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(392, 198);

    QFont name = font;
    name.setBold(true);
    name.setPixelSize(16);
    QFont bold = font;
    bold.setBold(true);
    Label1 = named<QLabel>(this, "Label1");
    // The font goes on before adjustSize(), which measures the text with the font in force at that
    // moment.
    Label1->setFont(name);
    Label1->setText(QStringLiteral("Framewell"));
    Label1->move(13, 14);
    Label1->adjustSize();
    Label2 = named<QLabel>(this, "Label2");
    Label2->setFont(bold);
    // The version is joined to the text by the preprocessor, so the macro has to be a string
    // literal.
    Label2->setText(QStringLiteral("Version: " FRAMEWELL_VERSION));
    Label2->move(210, 18);
    Label2->adjustSize();

    // The project's own placeholder addresses: the program names no real person or company.
    Label3 = label(this, "Label3", QStringLiteral("A video converter for DVD, AVI, VCD, SVCD and MPEG files."), 13, 46);
    Label4 = label(this, "Label4", QStringLiteral("Made by the Framewell project. Licence: GPL-3.0-or-later."), 13, 64);
    Label5 = label(this, "Label5", QStringLiteral("Web: https://framewell.example/"), 13, 82);
    Label6 = label(this, "Label6", QStringLiteral("Technical Support: support@framewell.example"), 13, 100);
    Label7 = label(this, "Label7", QStringLiteral("Sales: sales@framewell.example"), 13, 118);
    Label8 = label(this, "Label8", QStringLiteral("Feedback: feedback@framewell.example"), 13, 136);
    for (QLabel *l : {Label5, Label6, Label7, Label8})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Bevel1 = line(this, "Bevel1", QFrame::HLine, QRect(7, 159, 378, 2));
    BitBtn1 = button(this, "BitBtn1", QStringLiteral("&Close"), QRect(306, 168, 75, 25));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    // rect() starts at 0,0, so its centre is half the dialog's size: 195,98 for 392 by 198.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
