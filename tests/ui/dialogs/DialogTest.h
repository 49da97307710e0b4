// Shared set-up of the dialog tests: the scripted fake engine with one engine instance, the
// scripted platform, and a clean codec preference.
#pragma once

#include "FakeMcl.h"
#include "ScriptedPlatform.h"
#include "TaskListFile.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <memory>

struct DialogFixture {
    FakeMcl &fake = FakeMcl::reset();
    MclHandle engine = MclCreate();
    std::unique_ptr<ScriptedPlatform> platform = std::make_unique<ScriptedPlatform>();

    DialogFixture() { QFile::remove(CodecFilePath()); }
    ~DialogFixture() { QFile::remove(CodecFilePath()); }

    ScriptedPlatform &sp() { return *platform; }
    // A source the fake engine probes as given; the path is only a name to it.
    void source(const QString &path, double seconds, int32_t frames = 0, double rate = 25,
                int32_t width = 320, int32_t height = 240)
    {
        fake.setProbe(path, frames, seconds, rate, width, height);
    }
    // The log entries of one engine call, by name.
    QStringList calls(const char *name) const { return fake.calls(QLatin1String(name)); }
};

// Shows the window and waits until it is active, so focus moves the way a user's does.
inline bool showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

// Clears an editable box and types into it the way a user does, then moves the focus on.
// Returns the text as typed, before the focus left.
inline QString typeAndLeave(QComboBox *box, const QString &keys, QWidget *next)
{
    box->setFocus(Qt::TabFocusReason);
    box->setEditText(QString());
    QTest::keyClicks(box, keys);
    const QString typed = box->currentText();
    next->setFocus(Qt::TabFocusReason);
    return typed;
}
