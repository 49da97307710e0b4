// The engine's probe: what the Convert, Split and Join dialogs read from the record.
#include "FixtureVideo.h"
#include "MclDef.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <vector>

// Makes small media files in a temporary folder, probes them with MclGetFileInfo and reads the
// answers out of the raw record at the MCL_FILEINFO_ offsets. One test compares the probe with the
// values its file was made from, the other passes files without usable video and checks the return
// value, the frame rate and the error state. The tests share nothing but the folder, and their
// file names come from the row, so rows can run in any order.
class TestMclProbe : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    struct Record {
        // Starts zeroed, so a field the probe leaves alone reads as 0 and not as garbage.
        std::vector<unsigned char> bytes = std::vector<unsigned char>(MCL_FILEINFO_SIZE, 0);
        int32_t frames() const { return get<int32_t>(MCL_FILEINFO_FRAMES); }
        double seconds() const { return get<double>(MCL_FILEINFO_SECONDS); }
        double rate() const { return get<double>(MCL_FILEINFO_FRAMERATE); }
        int32_t width() const { return get<int32_t>(MCL_FILEINFO_WIDTH); }
        int32_t height() const { return get<int32_t>(MCL_FILEINFO_HEIGHT); }
        template <typename T>
        T get(int offset) const
        {
            // Copied out byte by byte because the offset need not be aligned for T. Nothing checks
            // the range: offset + sizeof(T) must stay within MCL_FILEINFO_SIZE.
            T v;
            std::memcpy(&v, bytes.data() + offset, sizeof v);
            return v;
        }
    };

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A probe that reads the wrong stream, field or offset gives the dialogs wrong lengths,
    // frame estimates and sizes.
    void probesVideo_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rateNum");
        QTest::addColumn<int>("rateDen");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("audio");
        QTest::addRow("mp4 mpeg4 25 fps") << "mp4" << "mpeg4" << 64 << 48 << 25 << 1 << 2.0 << true;
        QTest::addRow("avi mpeg4 30 fps no sound") << "avi" << "mpeg4" << 80 << 60 << 30 << 1 << 1.0 << false;
        // NTSC's rate has no exact decimal, hence the two rate columns. 2 s of it make 59.94
        // frames, so no whole count can match exactly.
        QTest::addRow("mpeg program stream ntsc") << "mpeg" << "mpeg2video" << 96 << 64 << 30000 << 1001 << 2.0 << true;
        QTest::addRow("matroska 24 fps") << "matroska" << "mpeg4" << 64 << 36 << 24 << 1 << 1.5 << true;
    }

    void probesVideo()
    {
        QFETCH(QString, format);
        QFETCH(QString, codec);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, rateNum);
        QFETCH(int, rateDen);
        QFETCH(double, seconds);
        QFETCH(bool, audio);
        FixtureSpec desc;
        desc.format = format;
        desc.videoCodec = codec;
        desc.width = width;
        desc.height = height;
        desc.rateNum = rateNum;
        desc.rateDen = rateDen;
        desc.seconds = seconds;
        desc.audio = audio;
        const QString path = m_dir.filePath(QStringLiteral("probe-%1.%2").arg(QTest::currentDataTag()).arg(format));
        QString why;
        QVERIFY2(MakeFixtureVideo(path, desc, &why), qPrintable(why));

        Record r;
        QCOMPARE(MclGetFileInfo(path.toUtf8().constData(), 0, r.bytes.data(), 0, 0), 0);
        QCOMPARE(MclGetError(), 0);
        // The cast forces a floating-point division; in integers 30000 / 1001 would give 29.
        const double rate = double(rateNum) / rateDen;
        QVERIFY2(std::abs(r.rate() - rate) < 0.01, qPrintable(QString::number(r.rate())));
        QCOMPARE(r.width(), width);
        QCOMPARE(r.height(), height);
        // One frame plus 0.05 s of slack, as sound and picture seldom end together: 0.09 s at 25
        // fps.
        QVERIFY2(std::abs(r.seconds() - seconds) <= 1.0 / rate + 0.05, qPrintable(QString::number(r.seconds())));
        // For the NTSC row, 59.94 expected frames let 59, 60 and 61 pass.
        QVERIFY2(std::abs(r.frames() - seconds * rate) <= 1.5, qPrintable(QStringLiteral("%1 frames, %2 s").arg(r.frames()).arg(r.seconds())));
    }

    // A file without usable video must read as frame rate 0, so that the dialogs refuse it,
    // and the error state must say which file.
    void refusesNonVideo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("text file") << "text";
        QTest::addRow("missing file") << "missing";
        QTest::addRow("sound only") << "sound";
        QTest::addRow("empty file") << "empty";
    }

    void refusesNonVideo()
    {
        QFETCH(QString, kind);
        // The extension is .avi for all kinds, even for the Matroska sound file. "missing" matches
        // no branch below, so nothing is created for it.
        const QString path = m_dir.filePath(QStringLiteral("bad-%1.avi").arg(kind));
        if (kind == QLatin1String("text")) {
            QVERIFY(MakeNonMediaFile(path));
        } else if (kind == QLatin1String("sound")) {
            FixtureSpec desc;
            desc.format = QStringLiteral("matroska");
            desc.video = false;
            QString why;
            QVERIFY2(MakeFixtureVideo(path, desc, &why), qPrintable(why));
        } else if (kind == QLatin1String("empty")) {
            QFile f(path);
            // Opening for writing is enough to create the file; it is closed, still empty, at the
            // end of this block and so before the probe.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Record r;
        // Poison the frame rate to prove the probe clears it.
        const double poison = 25;
        std::memcpy(r.bytes.data() + MCL_FILEINFO_FRAMERATE, &poison, sizeof poison);
        QVERIFY(MclGetFileInfo(path.toUtf8().constData(), 0, r.bytes.data(), 0, 0) != 0);
        // The tolerance of QCOMPARE for doubles is relative, so against 0.0 nothing but a true
        // zero passes.
        QCOMPARE(r.rate(), 0.0);
        QVERIFY(MclGetError() != 0);
        QVERIFY2(QString::fromUtf8(MclGetErrorStr()).contains(path), MclGetErrorStr());
    }
};

QTEST_GUILESS_MAIN(TestMclProbe)
#include "tst_mclprobe.moc"
