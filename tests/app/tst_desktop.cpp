// The program on the desktop: its command line, its version in the About box, its window icon,
// Help finding the manual next to the program or installed, and video files handed over from
// outside (the command line, a drop on the main window) opening the Convert dialog already read,
// with the real engine on generated videos.
#include "AppShell.h"
#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "FixtureVideo.h"
#include "FwBuildInfo.h"
#include "ModalDriver.h"
#include "OutputName.h"
#include "ScriptedPlatform.h"
#include "TaskListFile.h"
#include "UnitAbout.h"
#include "UnitInput.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The program as main() runs it, for the drop.
struct Program {
    TFormConvert form;
    Program()
    {
        form.setFormEvents(std::make_unique<AppShell>(form));
        form.FormCreate();
        form.show();
    }
};

// What the Convert dialog showed when it opened.
struct SeenDialog {
    bool seen = false;
    QString source, length, output, width, height, rate;
    int32_t totalLen = 0;
};

ModalDriver::Action readConvertDialog(SeenDialog &seen, bool waitForSource)
{
    return [&seen, waitForSource](QWidget *w) {
        auto *d = qobject_cast<TFormInput *>(w);
        QVERIFY2(d, qPrintable(w->objectName()));
        // The file is read once the dialog is up.
        if (waitForSource)
            QTRY_VERIFY(!d->Edit1->text().isEmpty());
        else
            QTest::qWait(50);
        seen.seen = true;
        seen.source = d->Edit1->text();
        seen.length = d->Label7->text();
        seen.output = d->Edit2->text();
        seen.width = d->Panel->ComboBox1->itemText(0);
        seen.height = d->Panel->ComboBox2->itemText(0);
        seen.rate = d->Panel->ComboBox3->itemText(0);
        seen.totalLen = d->TotalLen;
    };
}

QMimeData *fileDrag(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << (p.startsWith(QLatin1String("http")) ? QUrl(p) : QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_video, m_other, m_text;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        FixtureSpec wanted;
        wanted.width = 320;
        wanted.height = 240;
        wanted.seconds = 3;
        m_video = m_dir.filePath(QStringLiteral("holiday.mp4"));
        m_other = m_dir.filePath(QStringLiteral("second.mp4"));
        m_text = m_dir.filePath(QStringLiteral("notes.txt"));
        QString error;
        QVERIFY2(MakeFixtureVideo(m_video, wanted, &error), qPrintable(error));
        QVERIFY2(MakeFixtureVideo(m_other, wanted, &error), qPrintable(error));
        QVERIFY(MakeNonMediaFile(m_text));
    }
    void init() { QFile::remove(TaskListFilePath()); }

    // Options: --version and --help answer even before a display exists, Qt's own options
    // are left to Qt then, an unknown option is refused afterwards, files come back absolute.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("early");
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outputHas");
        QTest::addColumn<QStringList>("files");
        const QString cwd = QDir::currentPath();
        QTest::addRow("version") << QStringList{"--version"} << true << true << 0
                                 << QStringLiteral("framewell " FRAMEWELL_VERSION "\n") << QStringList();
        QTest::addRow("version short") << QStringList{"-v"} << false << true << 0
                                       << QStringLiteral("framewell " FRAMEWELL_VERSION "\n") << QStringList();
        QTest::addRow("help lists options") << QStringList{"--help"} << true << true << 0
                                            << QStringLiteral("--version") << QStringList();
        QTest::addRow("Qt's option left to Qt") << QStringList{"-reverse", "a.mpg"} << true << false << 0
                                                << QString() << QStringList();
        QTest::addRow("unknown option") << QStringList{"--frobnicate"} << false << true << 1
                                        << QStringLiteral("frobnicate") << QStringList();
        QTest::addRow("relative file") << QStringList{"clips/a.mpg"} << false << false << 0 << QString()
                                       << QStringList{cwd + QStringLiteral("/clips/a.mpg")};
        QTest::addRow("file URL and path")
            << QStringList{"file:///videos/my%20trip.vob", "/videos/b.avi"} << false << false << 0 << QString()
            << QStringList{"/videos/my trip.vob", "/videos/b.avi"};
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, early);
        QFETCH(bool, done);
        QFETCH(int, exitCode);
        QFETCH(QString, outputHas);
        QFETCH(QStringList, files);
        arguments.prepend(QStringLiteral("framewell"));
        const CommandLine c = ReadCommandLine(arguments, early);
        QCOMPARE(c.done, done);
        QCOMPARE(c.exitCode, exitCode);
        QVERIFY2(c.output.contains(outputHas), qPrintable(c.output));
        QCOMPARE(c.files, files);
    }

    // The version shown is the project's, in the About box as on the command line; the window
    // has the program's icon in the common sizes.
    void versionAndIcon()
    {
        QCOMPARE(QStringLiteral(FRAMEWELL_VERSION), QStringLiteral(FW_PROJECT_VERSION));
        TFormAbout about;
        QCOMPARE(about.Label2->text(), QStringLiteral("Version: " FW_PROJECT_VERSION));
        SetApplicationIdentity();
        SetWindowIdentity();
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(FW_PROJECT_VERSION));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(FRAMEWELL_APP_ID));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        for (int size : {16, 32, 48, 256})
            QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
        Program program;
        QVERIFY(!program.form.windowIcon().isNull());
    }

    // Help opens the manual next to the program (a build folder), else the installed one in the
    // documentation folder beside the program's folder.
    void helpFindsManual_data()
    {
        QTest::addColumn<bool>("nextToProgram");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("opened");
        const QDir bin(QCoreApplication::applicationDirPath());
        const QString local = bin.filePath(QStringLiteral("Framewell.html"));
        const QString installed = QDir::cleanPath(bin.filePath(QStringLiteral(FRAMEWELL_MANUAL_FROM_BINDIR)));
        QTest::addRow("build folder") << true << false << local;
        QTest::addRow("both: the program's own first") << true << true << local;
        QTest::addRow("installed") << false << true << installed;
        QTest::addRow("none: next to the program") << false << false << local;
    }
    void helpFindsManual()
    {
        QFETCH(bool, nextToProgram);
        QFETCH(bool, installed);
        QFETCH(QString, opened);
        const QDir bin(QCoreApplication::applicationDirPath());
        const QString local = bin.filePath(QStringLiteral("Framewell.html"));
        const QString docs = QDir::cleanPath(bin.filePath(QStringLiteral(FRAMEWELL_MANUAL_FROM_BINDIR)));
        QFile::remove(local);
        QFile::remove(docs);
        const auto place = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("<html></html>") > 0;
        };
        if (nextToProgram)
            QVERIFY(place(local));
        if (installed)
            QVERIFY(place(docs));
        ScriptedPlatform platform;
        Program program;
        program.form.HelpClick();
        QFile::remove(local);
        QFile::remove(docs);
        QCOMPARE(platform.opened, QStringList{opened});
    }

    // `framewell FILE` and a drop on the main window open the Convert dialog with the file read:
    // its length, frame size and rate shown, the output named; a file that is no video gets the
    // dialog's own message.
    void openFiles_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<bool>("read");
        QTest::addRow("command line") << false << QStringList{m_video} << QStringList() << true;
        QTest::addRow("drop") << true << QStringList{m_video} << QStringList() << true;
        QTest::addRow("command line, not a video") << false << QStringList{m_text} << QStringList{BrowseText::NoVideo} << false;
        QTest::addRow("drop, not a video") << true << QStringList{m_text} << QStringList{BrowseText::NoVideo} << false;
    }
    void openFiles()
    {
        QFETCH(bool, drop);
        QFETCH(QStringList, files);
        QFETCH(QStringList, hints);
        QFETCH(bool, read);
        ScriptedPlatform platform;
        ModalDriver driver;
        SeenDialog seen;
        driver.onNextModal(readConvertDialog(seen, read));

        if (drop) {
            Program program;
            std::unique_ptr<QMimeData> dragged(fileDrag(files));
            QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&program.form, &enter);
            QVERIFY(enter.isAccepted());
            std::unique_ptr<QMimeData> data(fileDrag(files));
            QDropEvent dropped(QPointF(300, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&program.form, &dropped);
            QVERIFY(dropped.isAccepted());
            // The dialog opens after the drop has returned.
            QCOMPARE(driver.answered(), 0);
            QTRY_COMPARE(driver.answered(), 1);
        } else {
            // As main() runs it: the window comes up, the dialog opens, then the window closes.
            QStringList arguments{QStringLiteral("framewell")};
            arguments << files;
            const CommandLine c = ReadCommandLine(arguments, false);
            QVERIFY(!c.done);
            QTimer closer;
            connect(&closer, &QTimer::timeout, [&] {
                if (driver.answered() == 0 || QApplication::activeModalWidget())
                    return;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (qobject_cast<TFormConvert *>(w))
                        w->close();
            });
            closer.start(10);
            QCOMPARE(RunFramewell([files = c.files](TFormConvert &form) {
                QTimer::singleShot(0, &form, [&form, files] { form.OpenSourceFiles(files); });
            }), 0);
            QCOMPARE(driver.answered(), 1);
        }
        QVERIFY(seen.seen);
        QCOMPARE(platform.texts(QStringLiteral("Hint")), hints);
        if (read) {
            QCOMPARE(seen.source, files.front());
            QCOMPARE(seen.totalLen, 3);
            QCOMPARE(seen.length, QStringLiteral("0:00:03"));
            QCOMPARE(seen.width, QStringLiteral("320 (Source)"));
            QCOMPARE(seen.height, QStringLiteral("240 (Source)"));
            QCOMPARE(seen.rate, QStringLiteral("25.00 (Source)"));
            QCOMPARE(seen.output, DefaultOutputName(files.front(), QStringLiteral(".mpg")));
        } else {
            QCOMPARE(seen.source, QString());
            QCOMPARE(seen.totalLen, 0);
        }
    }

    // A drag of anything but local files is not taken.
    void dragOfNoFileRefused()
    {
        Program program;
        std::unique_ptr<QMimeData> dragged(fileDrag({QStringLiteral("https://framewell.example/a.mpg")}));
        QDragEnterEvent enter(QPoint(300, 100), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&program.form, &enter);
        QVERIFY(!enter.isAccepted());
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
