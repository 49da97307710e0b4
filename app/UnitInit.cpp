/*
 * Shows a small titled window of fixed size with one bold label, centred on its screen, that stays
 * open when asked to close.
 */
#include "UnitInit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScreen>

TFormInit::TFormInit(QWidget *owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormInit"));
    setWindowTitle(QStringLiteral("Framewell"));
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    setFont(f);
    setFixedSize(392, 93);

    Label1 = new QLabel(QStringLiteral("Intializtion..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->move(17, 37);
    Label1->adjustSize();

    // rect().center() is (195, 46) for 392 by 93, so a screen centre of (959, 539) puts the top
    // left corner at (764, 493).
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TFormInit::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
