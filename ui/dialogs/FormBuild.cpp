#include "FormBuild.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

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
    if (editable) {
        c->setCompleter(nullptr);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCurrentIndex(-1);
    }
    return c;
}
} // namespace FormBuild
