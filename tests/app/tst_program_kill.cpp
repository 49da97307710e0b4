// The real program as a child process with the real engine, in a settings folder of its own,
// driven from inside by the test driver plugin: killed with SIGKILL in the middle of a run, it
// starts again with the queue as it was (a finished task is not converted again); the
// temporary output the kill left is removed when a conversion to that output starts; SIGTERM
// during a conversion ends it with status 0 within 2 s, the queue saved and nothing left.
#include "FixtureVideo.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QString section(int n, const QString &source, const QString &dest, int frames)
{
    return QStringLiteral("[Task%1]\nStatus=Waiting\nConvertTo=DVD\nTV=PAL\nCodec=0\nX=720\nY=576\nFramerate=25\n"
                          "Quality=1\nRealFrame=%4\nDuration=30 Dec 1899 0:00:30\nTotalLen=30\nTotalFrame=%4\nTask=1\n"
                          "SourceX=320\nSourceY=240\nSourceFramerate=25\nItemCount=1\nItemSource1=%2\n"
                          "ItemDest1=%3\nItemFromTime1=0\nItemToTime1=0\nItemIsFull1=1\nItemTimeLen1=0\n"
                          "ItemFrameLen1=0\n")
        .arg(n)
        .arg(source, dest)
        .arg(frames);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestProgramKill : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_config;
    QString m_list;
    QString m_rows;

    // The program, started with the driver playing `actions`.
    std::unique_ptr<QProcess> start(const QString &actions, const QString &name)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FRAMEWELL_POWEROFF_COMMAND"), QStringLiteral("/bin/false"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(FW_DRIVER_PLUGIN_PATH));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("fwtestdriver"));
        env.insert(QStringLiteral("FW_DRIVER_ACTIONS"), actions);
        env.insert(QStringLiteral("FW_DRIVER_ROWS"), m_rows);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(m_dir.filePath(name + QStringLiteral(".log")));
        QFile::remove(m_rows);
        p->start(QStringLiteral(FW_PROGRAM), {});
        return p;
    }

    QStringList parts() const
    {
        return QDir(m_dir.filePath(QStringLiteral("out"))).entryList({".*.part"}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_config = m_dir.filePath(QStringLiteral("config"));
        m_list = m_config + QStringLiteral("/Framewell/TarnelTaskList.ini");
        m_rows = m_dir.filePath(QStringLiteral("rows.txt"));
        QVERIFY(QDir().mkpath(m_config + QStringLiteral("/Framewell")));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("out"))));
    }

    // Catches a queue that lives only in memory (a kill loses it, a finished task is converted
    // again), a temporary output that stays forever, and a SIGTERM that kills the program at
    // once or leaves its temporary output behind.
    void killedThenTerminated()
    {
        FixtureSpec small;
        const QString quick = m_dir.filePath(QStringLiteral("quick.mpg"));
        const QString added = m_dir.filePath(QStringLiteral("added.mpg"));
        QString error;
        small.format = QStringLiteral("mpeg");
        QVERIFY2(MakeFixtureVideo(quick, small, &error), qPrintable(error));
        QVERIFY2(MakeFixtureVideo(added, small, &error), qPrintable(error));
        FixtureSpec big;
        big.format = QStringLiteral("mpeg");
        big.width = 320;
        big.height = 240;
        big.seconds = 30;
        big.grain = true;
        const QString slow = m_dir.filePath(QStringLiteral("slow.mpg"));
        QVERIFY2(MakeFixtureVideo(slow, big, &error), qPrintable(error));
        const QString quickOut = m_dir.filePath(QStringLiteral("out/quick.mpg"));
        const QString slowOut = m_dir.filePath(QStringLiteral("out/slow.mpg"));

        {
            QFile list(m_list);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write((QStringLiteral("[TaskList]\nHave=1\nCount=2\n") + section(1, quick, quickOut, 25)
                        + section(2, slow, slowOut, 750))
                           .toUtf8());
        }

        // First run: a task added through the Convert dialog's Browse, then Execute; killed
        // while the slow task converts, once the quick one has been saved as done.
        std::unique_ptr<QProcess> first = start(QStringLiteral("add:") + added + QStringLiteral(";execute"), QStringLiteral("first"));
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY2_WITH_TIMEOUT(readAll(m_rows).contains("Running|" + slow.toUtf8()),
                                  (readAll(m_rows) + readAll(m_dir.filePath(QStringLiteral("first.log")))).constData(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!parts().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!readAll(m_list).contains(quick.toUtf8()) && readAll(m_list).contains(added.toUtf8()), 10000);
        QVERIFY(QFile::exists(quickOut));
        const QDateTime quickMade = QFileInfo(quickOut).lastModified();
        ::kill(first->processId(), SIGKILL);
        QVERIFY(first->waitForFinished(5000));
        const QStringList leftover = parts();
        QCOMPARE(leftover.size(), 1);

        // Second run: the queue is there as it was, the finished task is not.
        std::unique_ptr<QProcess> second = start(QString(), QStringLiteral("second"));
        QVERIFY(second->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_rows), 30000);
        QCOMPARE(QString::fromUtf8(readAll(m_rows)),
                 QStringLiteral("Waiting|%1\nWaiting|%2\n").arg(slow, added));
        second->terminate();
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        // Third run: Execute; the kill's leftover goes when the slow conversion starts; SIGTERM
        // in the middle of it.
        std::unique_ptr<QProcess> third = start(QStringLiteral("execute"), QStringLiteral("third"));
        QVERIFY(third->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!parts().isEmpty() && !parts().contains(leftover.first()), 60000);
        QTest::qWait(500);
        QElapsedTimer ending;
        ending.start();
        third->terminate();
        QVERIFY(third->waitForFinished(5000));
        const qint64 took = ending.elapsed();
        QCOMPARE(third->exitStatus(), QProcess::NormalExit);
        QCOMPARE(third->exitCode(), 0);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        QCOMPARE(parts(), QStringList());
        QVERIFY(!QFile::exists(slowOut));
        const QByteArray saved = readAll(m_list);
        QVERIFY2(saved.contains("Status=Waiting\nConvertTo=DVD") && saved.contains(slow.toUtf8()) && !saved.contains("Running"),
                 saved.constData());
        QCOMPARE(QFileInfo(quickOut).lastModified(), quickMade);
    }
};

QTEST_MAIN(TestProgramKill)
#include "tst_program_kill.moc"
