// Adds N links to a small video (made here with the ffmpeg command line, 2 s of 320x240) to
// the Convert Files dialog, then lets the event loop run until every row is read. Prints the
// time to list the rows, the time until all are read, and the longest gap between two turns
// of the event loop (what a user would feel as a stall). Usage: batchbench [files] [rounds]
#include "MclDef.h"
#include "UnitBatch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("clip0000.mp4"));
    const int made = QProcess::execute(QStringLiteral("ffmpeg"),
                                       {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                        QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-f"),
                                        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine"),
                                        QStringLiteral("-t"), QStringLiteral("2"), first});
    if (made != 0) {
        std::fprintf(stderr, "batchbench: the ffmpeg command could not make the fixture\n");
        return 1;
    }
    QStringList paths{first};
    for (int i = 1; i < files; ++i) {
        paths << dir.filePath(QStringLiteral("clip%1.mp4").arg(i, 4, 10, QLatin1Char('0')));
        // Hard links: as many files as asked for, without writing the bytes again.
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(paths.last()).constData()) != 0)
            QFile::copy(first, paths.last());
    }

    const MclHandle engine = MclCreate();
    std::vector<double> listed, read, stall;
    for (int r = 0; r < rounds; ++r) {
        TFormBatch dialog(engine);
        dialog.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        dialog.addFiles(paths);
        listed.push_back(timer.nsecsElapsed() / 1e6);
        // A timer that should fire every 10 ms: the longest gap is the worst stall.
        QElapsedTimer tick;
        tick.start();
        double worst = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            worst = std::max(worst, tick.nsecsElapsed() / 1e6);
            tick.restart();
        });
        beat.setTimerType(Qt::PreciseTimer);
        beat.start(10);
        const auto allRead = [&dialog] {
            if (dialog.reading())
                return false;
            const QTreeWidget *list = dialog.ListFiles;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(BatchColumn::Size).isEmpty()
                    && list->topLevelItem(i)->text(BatchColumn::Note) == QLatin1String("Reading..."))
                    return false;
            return true;
        };
        // The dialog's own modal loop is an event loop like this one.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (allRead())
                loop.quit();
        });
        check.start(20);
        loop.exec();
        read.push_back(timer.nsecsElapsed() / 1e6);
        stall.push_back(worst);
        int bad = 0;
        for (int i = 0; i < dialog.ListFiles->topLevelItemCount(); ++i)
            bad += dialog.ListFiles->topLevelItem(i)->text(BatchColumn::Size) != QLatin1String("320x240");
        if (bad)
            std::fprintf(stderr, "batchbench: %d rows not read as 320x240\n", bad);
    }
    MclFree(engine);
    std::sort(read.begin(), read.end());
    std::sort(listed.begin(), listed.end());
    std::sort(stall.begin(), stall.end());
    std::printf("files %d, rounds %d: listed in %.1f ms, all read in %.1f ms (median), longest event-loop gap %.1f ms\n",
                files, rounds, listed[listed.size() / 2], read[read.size() / 2], stall[stall.size() / 2]);
    return 0;
}
