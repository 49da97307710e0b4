/*
 * Creates the dialogs' widgets as named children of a given parent and sets their geometry, so the
 * parent owns what these functions return. Group boxes and spin boxes also receive one of two
 * proxy styles, which move a few rectangles of the base style and leave the rest to it. Each style
 * object is made on first use and shared by the widgets that ask for it. The footer is put
 * together from the same small builders and hands its controls back in one struct.
 */
#include "FormBuild.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <qdrawutil.h>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace {
// Group boxes with the caption on the frame's top line, so that controls placed just below
// the caption, as the forms place them, stand inside the frame rather than across it.
class CaptionOnFrameStyle final : public QProxyStyle {
public:
    // Lowers the frame's top by half the text height, so the line runs through the middle of the
    // caption: with a 16 px font the frame starts 8 px down while the caption fills rows 0 to 15.
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *w) const override
    {
        if (cc == CC_GroupBox && sc == SC_GroupBoxFrame)
            return opt->rect.adjusted(0, opt->fontMetrics.height() / 2, 0, 0);
        if (cc == CC_GroupBox && sc == SC_GroupBoxLabel) {
            const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(opt);
            // The 4 extra pixels leave a 2 px gap on both sides of the centred text, where the
            // frame line is interrupted.
            const int width = box ? opt->fontMetrics.horizontalAdvance(box->text) + 4 : 0;
            return QRect(opt->rect.left() + 7, opt->rect.top(), width, opt->fontMetrics.height());
        }
        return QProxyStyle::subControlRect(cc, opt, sc, w);
    }

    // Paints in a fixed order: the frame, then a patch of window colour over the caption's
    // rectangle, then the text. Without the patch the frame line would run through the letters.
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w) const override
    {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(opt);
        if (cc != CC_GroupBox || !box) {
            QProxyStyle::drawComplexControl(cc, opt, p, w);
            return;
        }
        // An etched frame; the base style's own group frame keeps its caption room above.
        qDrawShadeRect(p, subControlRect(cc, opt, SC_GroupBoxFrame, w), box->palette, true, 1, 0);
        const QRect label = subControlRect(cc, opt, SC_GroupBoxLabel, w);
        p->fillRect(label, opt->palette.window());
        drawItemText(p, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                     box->state & State_Enabled, box->text, QPalette::WindowText);
    }
};

// A widget does not own the style set on it, so the single instance is given to the application,
// which deletes it at exit. The first call therefore needs an existing QApplication.
QStyle *groupBoxStyle()
{
    static auto *style = [] {
        auto *s = new CaptionOnFrameStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

// The base style's spin box with its step buttons made narrower and the edit field widened by
// as much; the style draws and hit-tests the buttons where these rectangles say.
class CompactSpinBoxStyle final : public QProxyStyle {
public:
    // Shifts the border between edit field and buttons to the right. With 14 px buttons the cut is
    // min(5, 7) = 5, leaving 9 px; with 8 px buttons it is min(5, 4) = 4, leaving 4.
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *w) const override
    {
        const QRect r = QProxyStyle::subControlRect(cc, opt, sc, w);
        const auto *box = qstyleoption_cast<const QStyleOptionSpinBox *>(opt);
        if (cc != CC_SpinBox || !box || box->buttonSymbols == QAbstractSpinBox::NoButtons)
            return r;
        // Up and down buttons share one column; a narrow base style keeps half its width.
        const int button = QProxyStyle::subControlRect(cc, opt, SC_SpinBoxUp, w).width();
        const int cut = std::min(ButtonCut, button / 2);
        switch (sc) {
        case SC_SpinBoxUp:
        case SC_SpinBoxDown:
            return r.adjusted(cut, 0, 0, 0);
        // The field grows by exactly the cut, so it still meets the buttons without a gap or an
        // overlap.
        case SC_SpinBoxEditField:
            return r.adjusted(0, 0, cut, 0);
        default:
            return r;
        }
    }

private:
    static constexpr int ButtonCut = 5; // of Fusion's 14 px buttons, leaving room for the arrows
};

QStyle *spinBoxStyle()
{
    static auto *style = [] {
        auto *s = new CompactSpinBoxStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}
} // namespace

namespace FormBuild {
QLabel *label(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *l = named<QLabel>(parent, name);
    l->setText(caption);
    l->move(left, top);
    l->adjustSize();
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    auto *b = named<QPushButton>(parent, name);
    b->setText(caption);
    b->setGeometry(r);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // the focused one instead of the dialog's default button.
    b->setAutoDefault(false);
    return b;
}

QLineEdit *readOnlyEdit(QWidget *parent, const char *name, const QRect &r)
{
    auto *e = named<QLineEdit>(parent, name);
    e->setReadOnly(true);
    e->setGeometry(r);
    return e;
}

QRadioButton *radio(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    auto *b = named<QRadioButton>(parent, name);
    b->setText(caption);
    b->setGeometry(r);
    return b;
}

QGroupBox *groupBox(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    auto *g = named<QGroupBox>(parent, name);
    g->setTitle(caption);
    g->setGeometry(r);
    // A style set on a widget does not pass to its children, so the controls inside the box keep
    // their own.
    g->setStyle(groupBoxStyle());
    return g;
}

QFrame *line(QWidget *parent, const char *name, QFrame::Shape shape, const QRect &r)
{
    auto *f = named<QFrame>(parent, name);
    f->setFrameShape(shape);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(r);
    return f;
}

QComboBox *combo(QWidget *parent, const char *name, const QRect &r, const QStringList &items,
                 bool editable)
{
    auto *c = named<QComboBox>(parent, name);
    c->setGeometry(r);
    c->setEditable(editable);
    c->addItems(items);
    // This has to follow setEditable, which creates the line edit together with a completer, and
    // addItems, which makes the first item current in an empty box. A box that is not editable
    // keeps that first item.
    if (editable) {
        c->setCompleter(nullptr);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCurrentIndex(-1);
    }
    return c;
}

void compactSpinBox(QAbstractSpinBox *box)
{
    box->setStyle(spinBoxStyle());
}

// Without a caption the row is left out and label, edit, browse and bevel stay null in the result,
// so callers that pass none must not use them. The OK and Cancel buttons are always made.
Footer footer(QWidget *dialog, const FooterPlace &place)
{
    Footer f;
    if (!place.caption.isEmpty()) {
        f.label = label(dialog, "Label2", place.caption, 15, place.labelTop);
        f.edit = named<QLineEdit>(dialog, "Edit2");
        f.edit->setReadOnly(place.readOnly);
        f.edit->setGeometry(place.edit);
        f.browse = button(dialog, "BitBtn3", QStringLiteral("Browse..."), QRect(542, place.edit.y(), 75, 25));
        f.bevel = line(dialog, "Bevel1", QFrame::HLine, QRect(12, place.bevelTop, 607, 2));
    }
    f.ok = button(dialog, "BitBtn5", QStringLiteral("OK"), QRect(place.ok, QSize(75, 25)));
    f.ok->setIcon(dialog->style()->standardIcon(QStyle::SP_DialogOkButton));
    // button() has switched auto-default off, so this call is what lets Enter accept the dialog.
    f.ok->setDefault(true);
    f.cancel = button(dialog, "BitBtn4", QStringLiteral("&Cancel"), QRect(place.ok + QPoint(96, 0), QSize(75, 25)));
    f.cancel->setIcon(dialog->style()->standardIcon(QStyle::SP_DialogCancelButton));
    return f;
}
} // namespace FormBuild
