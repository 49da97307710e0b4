// The AVI codec list and the codec settings dialog: every listed codec converts with its own
// tag, and the dialog's values reach the next conversion.
#include "CodecConfigDialog.h"
#include "EngineRun.h"
#include "FixtureVideo.h"
#include "MediaReport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

struct Codec {
    QString name;
    int32_t code;
};

QList<Codec> listCodecs()
{
    QList<Codec> codecs;
    const MclHandle list = MclCodecsVideoCreate(6, 100, 100, 24);
    const int n = MclCodecsGetCount(list);
    for (int i = 0; i < n; ++i) {
        unsigned char rec[MCL_CODECINFO_SIZE] = {};
        MclCodecsGetInfo(list, rec, i);
        int32_t code = 0;
        std::memcpy(&code, rec + MCL_CODECINFO_CODE, sizeof code);
        codecs << Codec{QString::fromUtf8(reinterpret_cast<const char *>(rec + MCL_CODECINFO_NAME)), code};
    }
    MclCodecsFree(list);
    return codecs;
}

QString tagText(int32_t code)
{
    QString s;
    for (int i = 0; i < 4; ++i)
        s += QChar(char((uint32_t(code) >> (8 * i)) & 0xff));
    return s;
}

// Answers the next modal dialog from inside its own event loop.
void whenDialogOpens(std::function<void(QDialog *)> answer)
{
    QTimer::singleShot(0, [answer] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            whenDialogOpens(answer);
            return;
        }
        answer(dialog);
    });
}

} // namespace

class TestMclCodecs : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    MclHandle m_engine = 0;
    QString m_source;

    QString m_grainy;

    MediaReport convert(int32_t code, const QString &name, int width = 96, int height = 72, const QString &source = QString())
    {
        EngineRun run;
        run.sources = {{source.isEmpty() ? m_source : source}};
        run.output = m_dir.filePath(name);
        run.configure = [&](MclHandle e) { ConfigureAvi(e, code, width, height, 25.0); };
        if (run.run(m_engine) != 0)
            qWarning("conversion failed: %s", qPrintable(run.errorText));
        return ReadMedia(run.output);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        InstallCodecConfigDialog();
        m_engine = MclCreate();
        FixtureSpec desc;
        desc.width = 128;
        desc.height = 96;
        desc.seconds = 1.0;
        m_source = m_dir.filePath(QStringLiteral("source.mp4"));
        QString why;
        QVERIFY2(MakeFixtureVideo(m_source, desc, &why), qPrintable(why));
        // Grain keeps the encoder from reaching its best quantiser below the bit rates tried.
        desc.grain = true;
        desc.width = 320;
        desc.height = 240;
        desc.seconds = 2.0;
        m_grainy = m_dir.filePath(QStringLiteral("grainy.mp4"));
        QVERIFY2(MakeFixtureVideo(m_grainy, desc, &why), qPrintable(why));
    }

    void cleanupTestCase() { MclFree(m_engine); }

    // The codec panel relies on these codes being offered; names must fit their field.
    void listHasTheExpectedCodecs()
    {
        const QList<Codec> codecs = listCodecs();
        QStringList tags;
        for (const Codec &c : codecs) {
            tags << tagText(c.code);
            QVERIFY(!c.name.isEmpty());
            QVERIFY(c.name.toUtf8().size() < MCL_CODECINFO_NAME_SIZE);
        }
        for (const char *t : {"divx", "DIVX", "DX50", "XVID", "FMP4", "H264", "MJPG", "MP42", "MP43", "WMV2", "HFYU", "FFV1", "I420"})
            QVERIFY2(tags.contains(QLatin1String(t)), t);
        QCOMPARE(FourCC('X', 'V', 'I', 'D'), 1145656920);
    }

    // Every listed codec must write an AVI that reads back with that very tag, its size, rate,
    // length and MP3 sound; a codec that silently wrote something else would pass unnoticed.
    void everyListedCodecConverts_data()
    {
        QTest::addColumn<int>("code");
        for (const Codec &c : listCodecs())
            QTest::addRow("%s", qPrintable(tagText(c.code))) << int(c.code);
    }

    void everyListedCodecConverts()
    {
        QFETCH(int, code);
        const MediaReport r = convert(code, QStringLiteral("codec-%1.avi").arg(QString::number(uint32_t(code), 16)));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.format, QStringLiteral("avi"));
        QCOMPARE(tagText(int32_t(r.videoTag)), tagText(code));
        QCOMPARE(r.width, 96);
        QCOMPARE(r.height, 72);
        QVERIFY(std::abs(r.frameRate - 25.0) < 0.001);
        QVERIFY2(std::abs(r.videoSeconds - 1.0) <= 0.04 + 1e-6, qPrintable(QString::number(r.videoSeconds)));
        QCOMPARE(r.audioCodec, QStringLiteral("mp3"));
        QCOMPARE(r.sampleRate, 44100);
        QCOMPARE(r.channels, 2);
    }

    // A code that is not in the list must fail the conversion with a clear error, never
    // write another codec.
    void unknownCodecFails()
    {
        EngineRun run;
        run.sources = {{m_source}};
        run.output = m_dir.filePath(QStringLiteral("unknown.avi"));
        run.configure = [](MclHandle e) { ConfigureAvi(e, FourCC('A', 'B', 'C', 'D'), 96, 72, 25); };
        QVERIFY(run.run(m_engine) != 0);
        QCOMPARE(run.errorCalls, 1);
        QVERIFY2(run.errorText.contains(QLatin1String("ABCD")), qPrintable(run.errorText));
        QVERIFY(!QFile::exists(run.output));
    }

    // The dialog's bit rate must reach the next conversion: the written file's video bit
    // rate follows it; Cancel keeps the earlier value.
    void dialogSetsTheBitRate()
    {
        const int32_t xvid = FourCC('X', 'V', 'I', 'D');
        MclVideoSetCodec(m_engine, xvid);
        whenDialogOpens([](QDialog *d) {
            auto *mode = d->findChild<QComboBox *>(QStringLiteral("rateControl"));
            auto *rate = d->findChild<QSpinBox *>(QStringLiteral("bitRate"));
            auto *keys = d->findChild<QSpinBox *>(QStringLiteral("keyFrameInterval"));
            QVERIFY(mode && rate && keys);
            mode->setCurrentIndex(0);
            rate->setValue(800);
            keys->setValue(25);
            d->accept();
        });
        MclVideoAviCodecConfigDlg(m_engine);
        const MediaReport first = convert(xvid, QStringLiteral("rate800.avi"), 320, 240, m_grainy);
        QVERIFY2(std::abs(first.videoBitRate - 800000) <= 120000, qPrintable(QString::number(first.videoBitRate)));

        whenDialogOpens([](QDialog *d) {
            auto *rate = d->findChild<QSpinBox *>(QStringLiteral("bitRate"));
            QVERIFY(rate);
            QCOMPARE(rate->value(), 800);
            rate->setValue(1200);
            d->accept();
        });
        MclVideoAviCodecConfigDlg(m_engine);
        const MediaReport second = convert(xvid, QStringLiteral("rate1200.avi"), 320, 240, m_grainy);
        QVERIFY2(std::abs(second.videoBitRate - 1200000) <= 180000, qPrintable(QString::number(second.videoBitRate)));

        whenDialogOpens([](QDialog *d) {
            d->findChild<QSpinBox *>(QStringLiteral("bitRate"))->setValue(100);
            d->reject();
        });
        MclVideoAviCodecConfigDlg(m_engine);
        const MediaReport kept = convert(xvid, QStringLiteral("rate-kept.avi"), 320, 240, m_grainy);
        QVERIFY2(std::abs(kept.videoBitRate - 1200000) <= 180000, qPrintable(QString::number(kept.videoBitRate)));
    }

    // A lossless codec has nothing to set and says so.
    void losslessCodecShowsANote()
    {
        MclVideoSetCodec(m_engine, FourCC('F', 'F', 'V', '1'));
        bool sawNote = false;
        bool sawRate = true;
        whenDialogOpens([&](QDialog *d) {
            sawNote = d->findChild<QLabel *>(QStringLiteral("losslessNote")) != nullptr;
            sawRate = d->findChild<QSpinBox *>(QStringLiteral("bitRate")) != nullptr;
            d->accept();
        });
        MclVideoAviCodecConfigDlg(m_engine);
        QVERIFY(sawNote);
        QVERIFY(!sawRate);
    }
};

QTEST_MAIN(TestMclCodecs)
#include "tst_mclcodecs.moc"
