// The Tracks... button of the Convert, Split, Join and Convert Files dialogs: it sits in the
// OK/Cancel row without covering anything, lists the first source's tracks, and the choice
// made in it is what the dialog hands on.
#include "DialogTest.h"
#include "TracksDialog.h"
#include "UnitBatch.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

using Factory = std::function<std::unique_ptr<TTaskDialog>(DialogFixture &, const QString &)>;

QString touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

// Answers the next modal Tracks dialog with `act`, as a user would.
void answerTracks(const std::function<void(TTracksDialog &)> &act)
{
    QTimer::singleShot(0, [act] {
        auto *d = qobject_cast<TTracksDialog *>(QApplication::activeModalWidget());
        if (!d) {
            // Not up yet: try again once the event loop turns.
            answerTracks(act);
            return;
        }
        act(*d);
    });
}

} // namespace

class TestTrackChoice : public QObject {
    Q_OBJECT

private slots:
    void chosenTracksReachTheDialog_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addRow("convert") << Factory([](DialogFixture &f, const QString &source) -> std::unique_ptr<TTaskDialog> {
            auto d = std::make_unique<TFormInput>(f.engine);
            f.sp().openAnswers << source;
            d->BitBtn1Click();
            return d;
        });
        QTest::addRow("split") << Factory([](DialogFixture &f, const QString &source) -> std::unique_ptr<TTaskDialog> {
            auto d = std::make_unique<TFormSplit>(f.engine);
            f.sp().openAnswers << source;
            d->BitBtn1Click();
            return d;
        });
        QTest::addRow("join") << Factory([](DialogFixture &f, const QString &source) -> std::unique_ptr<TTaskDialog> {
            auto d = std::make_unique<TFormJoin>(f.engine);
            f.sp().openAnswers << source;
            d->BitBtn1Click();
            return d;
        });
        QTest::addRow("convert files") << Factory([](DialogFixture &f, const QString &source) -> std::unique_ptr<TTaskDialog> {
            auto d = std::make_unique<TFormBatch>(f.engine);
            d->addFiles({source});
            d->waitUntilRead();
            return d;
        });
    }

    // Catches a button that covers or is covered by the row's controls, a list that is not the
    // source's, and a choice that does not reach the dialog (or one that sticks after Cancel).
    void chosenTracksReachTheDialog()
    {
        QFETCH(Factory, make);
        DialogFixture f;
        QTemporaryDir dir;
        const QString source = touch(dir.filePath(QStringLiteral("film.mkv")));
        f.source(source, 60, 1500, 25, 640, 480);
        f.fake.tracks[source] = {{MCL_TRACK_SOUND, 1, false, false, false, "eng", "", "aac", ""},
                                 {MCL_TRACK_SOUND, 2, true, false, false, "deu", "", "ac3", ""},
                                 {MCL_TRACK_SUBTITLES, 1, false, false, false, "eng", "", "subrip", ""}};
        auto d = make(f, source);
        QPushButton *tracks = d->findChild<QPushButton *>(QStringLiteral("BtnTracks"));
        QVERIFY(tracks);
        QVERIFY(showActive(d.get()));
        // In the row, left of OK, overlapping no other control of the dialog.
        const QRect r = tracks->geometry();
        for (QWidget *w : d->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w == tracks || !w->isVisible() || w == d->Panel)
                continue;
            QVERIFY2(!w->geometry().intersects(r), qPrintable(w->objectName()));
        }
        QVERIFY(!d->Panel->geometry().intersects(r));
        QVERIFY(r.bottom() < d->height());

        QStringList listed;
        answerTracks([&listed](TTracksDialog &t) {
            for (int i = 0; i < t.ComboSound->count(); ++i)
                listed << t.ComboSound->itemText(i);
            t.ComboSound->setCurrentIndex(t.ComboSound->findData(QStringLiteral("1")));
            t.ComboSubtitles->setCurrentIndex(t.ComboSubtitles->findData(QStringLiteral("1")));
            t.BtnOk->click();
        });
        tracks->click();
        QCOMPARE(listed, (QStringList{"The source's default", "1  eng  aac", "2  deu  ac3  default"}));
        QCOMPARE(d->AudioTrack, QStringLiteral("1"));
        QCOMPARE(d->SubtitleTrack, QStringLiteral("1"));

        answerTracks([](TTracksDialog &t) {
            t.ComboSubtitles->setCurrentIndex(t.ComboSubtitles->findData(QStringLiteral("none")));
            t.BtnCancel->click();
        });
        tracks->click();
        QCOMPARE(d->SubtitleTrack, QStringLiteral("1"));
    }

    // On a DVD the dialog also lists the tracks kept side by side: unticking one leaves it
    // out, the sound chosen above plays first, and subtitles chosen above can be kept off the
    // picture (only a stream then).
    void dvdKeepsTracksSideBySide()
    {
        DialogFixture f;
        QTemporaryDir dir;
        const QString source = touch(dir.filePath(QStringLiteral("film.mkv")));
        f.source(source, 60, 1500, 25, 640, 480);
        f.fake.tracks[source] = {{MCL_TRACK_SOUND, 1, true, false, false, "deu", "", "aac", ""},
                                 {MCL_TRACK_SOUND, 2, false, false, false, "eng", "", "aac", ""},
                                 {MCL_TRACK_SOUND, 3, false, false, false, "fra", "", "aac", ""},
                                 {MCL_TRACK_SUBTITLES, 1, false, false, false, "deu", "", "subrip", ""},
                                 {MCL_TRACK_SUBTITLES, 2, false, false, false, "eng", "", "subrip", ""}};
        auto d = std::make_unique<TFormInput>(f.engine);
        f.sp().openAnswers << source;
        d->BitBtn1Click();
        QCOMPARE(d->Panel->Settings().target, Format::Dvd);
        QPushButton *tracks = d->findChild<QPushButton *>(QStringLiteral("BtnTracks"));
        QVERIFY(showActive(d.get()));

        int listed = 0;
        bool allTicked = true;
        answerTracks([&](TTracksDialog &t) {
            QVERIFY(t.ListSound && t.ListSubtitles && t.CheckBurn);
            listed = t.ListSound->count() + t.ListSubtitles->count();
            for (QListWidget *list : {t.ListSound, t.ListSubtitles})
                for (int i = 0; i < list->count(); ++i)
                    allTicked = allTicked && list->item(i)->checkState() == Qt::Checked;
            t.ComboSound->setCurrentIndex(t.ComboSound->findData(QStringLiteral("2")));
            t.ListSound->item(2)->setCheckState(Qt::Unchecked);
            t.ListSubtitles->item(0)->setCheckState(Qt::Unchecked);
            t.ComboSubtitles->setCurrentIndex(t.ComboSubtitles->findData(QStringLiteral("2")));
            QVERIFY(t.CheckBurn->isChecked());
            t.CheckBurn->setChecked(false);
            t.BtnOk->click();
        });
        tracks->click();
        QCOMPARE(listed, 5);
        QVERIFY(allTicked);
        QCOMPARE(d->AudioTrack, QStringLiteral("2"));
        QCOMPARE(d->AudioTracks, QStringLiteral("2,1"));
        QCOMPARE(d->SubtitleStreams, QStringLiteral("2"));
        QCOMPARE(d->SubtitleTrack, QString());

        // Opened again, it shows the choice as it was left.
        QStringList ticked;
        answerTracks([&](TTracksDialog &t) {
            for (QListWidget *list : {t.ListSound, t.ListSubtitles})
                for (int i = 0; i < list->count(); ++i)
                    if (list->item(i)->checkState() == Qt::Checked)
                        ticked << list->item(i)->text().section(QLatin1Char(' '), 0, 0);
            t.BtnOk->click();
        });
        tracks->click();
        QCOMPARE(ticked, (QStringList{"1", "2", "2"}));
        QCOMPARE(d->AudioTracks, QStringLiteral("2,1"));
    }

    // Catches Convert Files dropping the choice from the tasks it makes.
    void convertFilesTasksCarryTheChoice()
    {
        DialogFixture f;
        QTemporaryDir dir;
        const QString a = touch(dir.filePath(QStringLiteral("a.avi")));
        const QString b = touch(dir.filePath(QStringLiteral("b.avi")));
        f.source(a, 60, 1500, 25, 640, 480);
        f.source(b, 10, 300, 25, 640, 480);
        TFormBatch d(f.engine);
        d.addFiles({a, b});
        d.waitUntilRead();
        d.SetTrackChoice(QStringLiteral("2"), QStringLiteral("none"));
        d.BitBtn5Click();
        QCOMPARE(d.Tasks.size(), size_t(2));
        for (const auto &t : d.Tasks) {
            QCOMPARE(t->AudioTrack, QStringLiteral("2"));
            QCOMPARE(t->SubtitleTrack, QStringLiteral("none"));
        }
    }
};

QTEST_MAIN(TestTrackChoice)
#include "tst_trackchoice.moc"
