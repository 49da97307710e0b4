// Helpers that build the dialogs' controls at their form places, named as on the form.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QString>

class QAbstractSpinBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace FormBuild {
template <class W>
W *named(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}
// A label sized to its text, its text's top left at left, top.
QLabel *label(QWidget *parent, const char *name, const QString &caption, int left, int top);
QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QRect &r);
QLineEdit *readOnlyEdit(QWidget *parent, const char *name, const QRect &r);
QRadioButton *radio(QWidget *parent, const char *name, const QString &caption, const QRect &r);
QGroupBox *groupBox(QWidget *parent, const char *name, const QString &caption, const QRect &r);
// A sunken line (HLine or VLine).
QFrame *line(QWidget *parent, const char *name, QFrame::Shape shape, const QRect &r);
// Editable boxes take typed values as they are: no completion to an item, nothing added on
// Enter, and no current item, so replacing an item never rewrites the text shown.
QComboBox *combo(QWidget *parent, const char *name, const QRect &r, const QStringList &items,
                 bool editable);
// Narrower step buttons, so that the widest value fits the small boxes the forms give spin
// boxes and time pickers ("23:59:59" in 67 px, "100" in 41 px) at the forms' font.
void compactSpinBox(QAbstractSpinBox *box);

// The foot of a task dialog: an optional output row (Label2, Edit2, BitBtn3 "Browse...", the
// line Bevel1 under it) and the OK (BitBtn5, the default) and Cancel (BitBtn4) buttons.
struct FooterPlace {
    QString caption;  // of the output row; empty for none
    int labelTop = 0; // the caption's top
    QRect edit;       // Browse stands at the right edge of the form, level with the edit
    bool readOnly = true;
    int bevelTop = 0;
    QPoint ok;        // Cancel stands 96 px to its right
};
struct Footer {
    QLabel *label = nullptr;
    QLineEdit *edit = nullptr;
    QPushButton *browse = nullptr;
    QFrame *bevel = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};
Footer footer(QWidget *dialog, const FooterPlace &place);
} // namespace FormBuild
