// The transfer between task records and the three dialogs, against the scripted fake engine.
#include "DialogTest.h"
#include "FwError.h"
#include "TaskTransfer.h"
#include "TimeOfDay.h"
#include "TimePicker.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// Builds a record with no items whose source is fixed: 720x576 at 25 frames a second, 100 seconds
// long, so 2500 frames. RealFrame equals TotalFrame and Duration covers the full 100 seconds, so
// the record starts as if the whole source were selected. Codec, Quality and the track fields keep
// their defaults, and a test that needs them sets them afterwards.
std::unique_ptr<TTaskInfo> makeTask(int32_t kind, const QString &format, const QString &tv, int x, int y,
                                    double rate)
{
    auto t = std::make_unique<TTaskInfo>();
    t->Task = kind;
    t->ConvertTo = format;
    t->TV = tv;
    t->X = x;
    t->Y = y;
    t->Framerate = rate;
    t->SourceX = 720;
    t->SourceY = 576;
    t->SourceFramerate = 25;
    t->TotalLen = 100;
    t->TotalFrame = 2500;
    t->Duration = SecondsToTime(100);
    t->RealFrame = 2500;
    return t;
}

// Appends one item that the record then owns, so the order of the calls is the stored order. The
// two lengths default to 0, the value the Convert and Split tests expect to find untouched; the
// Join test passes real ones.
void addItem(TTaskInfo &t, const QString &source, const QString &dest, int from, int to, bool full,
             int timeLen = 0, int frameLen = 0)
{
    auto item = std::make_unique<TItemInfo>();
    item->Source = source;
    item->Dest = dest;
    item->FromTime = from;
    item->ToTime = to;
    item->IsFull = full;
    item->TimeLen = timeLen;
    item->FrameLen = frameLen;
    t.Items.push_back(std::move(item));
}

// Puts every field the tests compare into one string, so a failed comparison prints the whole item
// and not just the first field that differs. IsFull comes out as 0 or 1.
QString itemText(const TItemInfo &i)
{
    return QStringLiteral("%1>%2 %3-%4 full=%5 len=%6 frames=%7")
        .arg(i.Source, i.Dest)
        .arg(i.FromTime)
        .arg(i.ToTime)
        .arg(i.IsFull)
        .arg(i.TimeLen)
        .arg(i.FrameLen);
}

// Keeps the stored order, so comparing two of these lists also checks the number and the order of
// the items.
QStringList itemTexts(const TTaskInfo &t)
{
    QStringList out;
    for (const auto &i : t.Items)
        out << itemText(*i);
    return out;
}

// Reads by column index up to JoinColumn::Count, not by what is visible, so texts in hidden
// columns are compared as well.
QStringList rowTexts(const QTreeWidgetItem *row)
{
    QStringList out;
    for (int c = 0; c < JoinColumn::Count; ++c)
        out << row->text(c);
    return out;
}

// Logs each format and TV button of the panel as its handler runs, with what the source entry
// of the width box held then (the record's source values are put in after the handlers).
struct HandlerLog {
    // Button names in the order their toggled signals arrived, with "(late)" added where the
    // source entry had already been filled in. The expected strings never contain that suffix, so
    // a late handler fails the comparison.
    QStringList entries;
    // The lambdas keep a pointer to this log and to the panel, so both must exist for as long as
    // the buttons can be toggled.
    explicit HandlerLog(OutputPanel *p)
    {
        const std::pair<QRadioButton *, const char *> buttons[] = {
            {p->r1, "r1"}, {p->r2, "r2"}, {p->r3, "r3"}, {p->r4, "r4"},
            {p->r5, "r5"}, {p->r6, "r6"}, {p->R11, "R11"}, {p->r12, "r12"}};
        for (const auto &[b, name] : buttons)
            QObject::connect(b, &QRadioButton::toggled, b, [this, p, name](bool on) {
                // An exclusive selection also emits toggled for the button that loses it; only the
                // newly selected one is logged.
                if (on)
                    entries << QLatin1String(name)
                                   + QLatin1String(p->ComboBox1->itemText(0) == QLatin1String(" (Source)") ? "" : "(late)");
            });
    }
};

} // namespace

// Qt Test runs each private slot as a test and takes the rows for it from the slot of the same
// name ending in _data, so such a pair must be renamed together. Tests that open a task dialog
// declare a DialogFixture first, because the dialog is given its engine and must be destroyed
// before it.
class TestTaskTransfer : public QObject {
    Q_OBJECT

private slots:
    // Catches handlers run for buttons already selected, run in the wrong order, or run after
    // the record's own values were put in (which would put the presets over them).
    void dataToFormRunsHandlersFirst_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("tv");
        QTest::addColumn<QString>("handlers");
        // Nothing is logged because both buttons are already selected in a new dialog, and
        // selecting a selected button emits no toggled.
        QTest::addRow("DVD NTSC runs none") << "DVD" << "NTSC" << "";
        // Both choices differ from the initial ones, and the format button has to come before the
        // TV button.
        QTest::addRow("VCD PAL") << "VCD" << "PAL" << "r3 r12";
        // Only the format changes here; NTSC is already selected, so no TV button is logged.
        QTest::addRow("SVCD NTSC") << "SVCD" << "NTSC" << "r4";
        QTest::addRow("MPEG-2 PAL") << "MPEG-2" << "PAL" << "r6 r12";
        // An empty TV matches no TV button, so the selection there stays as it was.
        QTest::addRow("AVI, no TV") << "AVI" << "" << "r2";
        // Names without a button still have to reach dlg.ConvertTo unchanged, and the size and
        // rate must still be shown; the test body checks both for this row too.
        QTest::addRow("unknown names select none") << "DVD-9" << "SECAM" << "";
    }
    void dataToFormRunsHandlersFirst()
    {
        QFETCH(QString, format);
        QFETCH(QString, tv);
        QFETCH(QString, handlers);
        DialogFixture f;
        TFormInput dlg(f.engine);
        // Connected after the dialog is constructed and before the transfer, so selections made
        // during construction stay out of the log.
        HandlerLog log(dlg.Panel);
        auto task = makeTask(TaskConvert, format, tv, 352, 288, 25);
        task->Quality = 1;
        DataToForm(&dlg, *task);

        QCOMPARE(log.entries.join(QLatin1Char(' ')), handlers);
        QCOMPARE(dlg.ConvertTo, format);
        const OutputPanel *p = dlg.Panel;
        // Width, height and rate each appear in two boxes, 1 to 3 and 7 to 9. Both sets must show
        // the record's values whatever the format, so for a VCD row a preset left in either set
        // shows up here.
        const QString shown = QStringList{p->ComboBox1->currentText(), p->ComboBox2->currentText(),
                                          p->ComboBox3->currentText(), p->ComboBox7->currentText(),
                                          p->ComboBox8->currentText(), p->ComboBox9->currentText()}
                                  .join(QLatin1Char(' '));
        QCOMPARE(shown, QStringLiteral("352 288 25 352 288 25"));
        // The source entry starts as " (Source)" and gets the number put in front. Width is
        // checked in the first set of boxes, height and rate in the second.
        QCOMPARE(p->ComboBox1->itemText(0), QStringLiteral("720 (Source)"));
        QCOMPARE(p->ComboBox8->itemText(0), QStringLiteral("576 (Source)"));
        QCOMPARE(p->ComboBox9->itemText(0), QStringLiteral("25 (Source)"));
        QCOMPARE(p->ComboBox4->currentIndex(), 1);
        QCOMPARE(dlg.SourceX, 720);
        QCOMPARE(dlg.TotalLen, 100);
        QCOMPARE(dlg.TotalFrame, 2500);
    }

    // Catches the source entry read back with its " (Source)" or not read at all, and the
    // values of an MPEG-2 task not surviving an unchanged OK.
    void mpeg2RoundTrip()
    {
        DialogFixture f;
        TFormInput dlg(f.engine);
        auto task = makeTask(TaskConvert, QStringLiteral("MPEG-2"), QStringLiteral("PAL"), 352, 288, 25);
        DataToForm(&dlg, *task);
        QVERIFY(dlg.Panel->r6->isChecked());
        QVERIFY(dlg.Panel->ComboBox1->isEnabled());

        // Starts from an empty record, so each value found in it must have come from the dialog
        // and not from the task that filled it.
        TTaskInfo unchanged;
        FormToData(&dlg, unchanged);
        QCOMPARE(unchanged.ConvertTo, QStringLiteral("MPEG-2"));
        QCOMPARE(unchanged.TV, QStringLiteral("PAL"));
        QCOMPARE(QSize(unchanged.X, unchanged.Y), QSize(352, 288));
        QCOMPARE(unchanged.Framerate, 25.0);
        QCOMPARE(QSize(unchanged.SourceX, unchanged.SourceY), QSize(720, 576));
        QCOMPARE(unchanged.SourceFramerate, 25.0);

        // Picks the source width while the height stays typed. The text is then "720 (Source)",
        // from which 720 must be read, and Y must remain 288, which shows that each box is read on
        // its own.
        dlg.Panel->ComboBox1->setCurrentIndex(0);
        QCOMPARE(dlg.Panel->ComboBox1->currentText(), QStringLiteral("720 (Source)"));
        TTaskInfo source;
        FormToData(&dlg, source);
        QCOMPARE(source.X, 720);
        QCOMPARE(source.Y, 288);
    }

    // Catches a track choice lost when a task is edited, or a copy that drops it.
    void trackChoiceRoundTrip()
    {
        DialogFixture f;
        TFormJoin dlg(f.engine);
        auto task = makeTask(TaskJoin, QStringLiteral("DVD"), QStringLiteral("PAL"), 720, 576, 25);
        task->AudioTrack = QStringLiteral("deu");
        task->SubtitleTrack = QStringLiteral("/films/film.srt");
        DataToForm(&dlg, *task);
        QCOMPARE(dlg.AudioTrack, QStringLiteral("deu"));
        // The track choice has no edit field checked here; the button's tooltip is where the
        // chosen subtitle file shows.
        QVERIFY(dlg.BtnTracks->toolTip().contains(QStringLiteral("film.srt")));
        TTaskInfo back;
        FormToData(&dlg, back);
        QCOMPARE(back.AudioTrack, QStringLiteral("deu"));
        QCOMPARE(back.SubtitleTrack, QStringLiteral("/films/film.srt"));
        // Copies the original task rather than the one read back, so a failure here points to
        // CopyTask and not to the dialog.
        QCOMPARE(CopyTask(*task)->SubtitleTrack, QStringLiteral("/films/film.srt"));
    }

    // Catches TV overwritten by an AVI task, TV not taken again when it stops being AVI, the
    // codec lost or not applied, and Codec overwritten by a task that is not AVI.
    void tvAndCodec_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("tv");
        QTest::addColumn<int>("codec");
        QTest::addColumn<QString>("choose"); // button the user selects before OK, "" for none
        QTest::addColumn<QString>("newFormat");
        QTest::addColumn<QString>("newTV");
        QTest::addColumn<int>("newCodec");
        const int xvid = CodecCode::Xvid;
        const int h264 = FakeMcl::fourCC("H264");
        // Switching to AVI leaves TV alone but fills Codec: it goes from 0 to the XviD code, which
        // the test body stores as the preference.
        QTest::addRow("DVD PAL made AVI keeps PAL") << "DVD" << "PAL" << 0 << "r2" << "AVI" << "PAL" << xvid;
        QTest::addRow("AVI keeps its empty TV") << "AVI" << "" << h264 << "" << "AVI" << "" << h264;
        // Leaving AVI takes TV from the selected button, NTSC in a new dialog since the empty TV
        // selected none. The H.264 code stays in the record although DVD does not use it.
        QTest::addRow("AVI made DVD takes NTSC") << "AVI" << "" << h264 << "r1" << "DVD" << "NTSC" << h264;
        QTest::addRow("AVI XviD reopens as XviD") << "AVI" << "PAL" << xvid << "" << "AVI" << "PAL" << xvid;
        // 77 belongs to neither codec the test adds. It must survive because a task that is not
        // AVI leaves Codec alone.
        QTest::addRow("VCD keeps an old codec") << "VCD" << "NTSC" << 77 << "" << "VCD" << "NTSC" << 77;
    }
    void tvAndCodec()
    {
        QFETCH(QString, format);
        QFETCH(QString, tv);
        QFETCH(int, codec);
        QFETCH(QString, choose);
        QFETCH(QString, newFormat);
        QFETCH(QString, newTV);
        QFETCH(int, newCodec);
        DialogFixture f;
        f.fake.addCodec(QStringLiteral("XviD"), "XVID");
        f.fake.addCodec(QStringLiteral("H.264"), "H264");
        // The preference is XviD in every row, so the H.264 rows can only pass if the record's
        // codec wins over it.
        WriteCodecPreference(CodecCode::Xvid);
        TFormSplit dlg(f.engine);
        auto task = makeTask(TaskSplit, format, tv, 720, 576, 25);
        task->Codec = codec;
        DataToForm(&dlg, *task);
        // Checked before the user's choice is applied, since selecting another format would change
        // what the panel shows.
        if (format == QLatin1String("AVI")) {
            // The record's codec, not the remembered one, is selected and handed to the engine.
            QCOMPARE(dlg.Codec, codec);
            QCOMPARE(dlg.Panel->ComboBox6->currentText(), QString::number(codec));
            QCOMPARE(dlg.Panel->RadioButton2->isChecked(), codec == CodecCode::Xvid);
            QCOMPARE(f.fake.lastVideoCodec, codec);
        }
        // The row holds the button's object name, so renaming a button in the panel means changing
        // the rows too.
        if (!choose.isEmpty())
            dlg.Panel->findChild<QRadioButton *>(choose)->setChecked(true);
        // Writes back into the record that filled the dialog, not a new one; otherwise a TV or
        // Codec that is meant to be left alone would have no old value to keep.
        FormToData(&dlg, *task);
        QCOMPARE(task->ConvertTo, newFormat);
        QCOMPARE(task->TV, newTV);
        QCOMPARE(task->Codec, newCodec);
        // An AVI made from another target starts from the source's own size.
        if (choose == QLatin1String("r2"))
            QCOMPARE(QSize(task->X, task->Y), QSize(720, 576));
    }

    // Catches bad size and rate texts taken silently, a Join of 24 hours or more stored as a
    // wrapped-round Duration, and a refused record left half-written.
    void formToDataRefuses_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("realLen");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("x"); // X afterwards: a refusal leaves the record as it was
        QTest::addRow("width not a number") << "abc" << "25" << 60 << "'abc' is not a valid integer value" << 1;
        // The width is valid here and only the rate is bad, yet X must still be 1: every text has
        // to be read before the first field is written.
        QTest::addRow("rate not a number") << "352" << "2.9.7" << 60 << "'2.9.7' is not a valid floating point value" << 1;
        // Without a number in front of " (Source)" there is no width to take. That is no error: X
        // keeps its 1 and the rest of the transfer goes on.
        QTest::addRow("no source yet: width left as it was") << " (Source)" << "25" << 60 << "" << 1;
        // 86400 is 24 times 3600, the first length that no longer fits a time of day. The row
        // below, 86399, is 23:59:59 and must be stored.
        QTest::addRow("24 hours") << "352" << "25" << 86400 << "Invalid argument to time encode" << 1;
        QTest::addRow("just below 24 hours") << "352" << "25" << 86399 << "" << 352;
    }
    void formToDataRefuses()
    {
        QFETCH(QString, width);
        QFETCH(QString, rate);
        QFETCH(int, realLen);
        QFETCH(QString, error);
        QFETCH(int, x);
        DialogFixture f;
        TFormJoin dlg(f.engine);
        // The format is selected before the texts are typed, because its handler puts presets into
        // the boxes and would replace them.
        dlg.Panel->r5->setChecked(true);
        dlg.Panel->ComboBox1->setEditText(width);
        dlg.Panel->ComboBox3->setEditText(rate);
        // Set directly instead of adding rows, so the length limit can be tested without files
        // that long.
        dlg.RealLen = realLen;
        TTaskInfo task;
        // A marker that differs from the 352 in the boxes, so an untouched X can be told from a
        // written one.
        task.X = 1;
        QString thrown;
        try {
            FormToData(&dlg, task);
        } catch (const FwError &e) {
            thrown = e.text();
        }
        // An empty text means nothing was thrown, so one comparison covers both the refused and
        // the accepted rows.
        QCOMPARE(thrown, error);
        QCOMPARE(task.X, x);
        if (error.isEmpty())
            QCOMPARE(TimeToSeconds(task.Duration), realLen);
    }

    // Catches the Convert item not reaching the dialog, IsFull decided other than by the
    // selected length against the whole length, or a new item made when editing.
    void convertItems()
    {
        DialogFixture f;
        TFormInput dlg(f.engine);
        auto task = makeTask(TaskConvert, QStringLiteral("DVD"), QStringLiteral("NTSC"), 720, 480, 30);
        // The item selects 10 to 40 out of 60 seconds, so Duration is 30 seconds and IsFull is
        // false. The later checks all follow from these numbers.
        task->TotalLen = 60;
        task->TotalFrame = 1500;
        task->Duration = SecondsToTime(30);
        addItem(*task, QStringLiteral("/v/a.avi"), QStringLiteral("/out/a_avi.mpg"), 10, 40, false);
        // Kept to check identity: editing must change this very item, so the pointer has to stay
        // valid through both calls of FormToItems.
        const TItemInfo *item = task->Items.front().get();
        DataToForm(&dlg, *task);
        ItemsToForm(&dlg, *task);
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("/v/a.avi"));
        QCOMPARE(dlg.Edit2->text(), QStringLiteral("/out/a_avi.mpg"));
        QCOMPARE(dlg.Label7->text(), QStringLiteral("0:00:30"));
        QCOMPARE(dlg.DateTimePicker1->seconds(), 10);
        QCOMPARE(dlg.DateTimePicker2->seconds(), 40);

        // The click handler is called directly. It has to accept the dialog before the form is
        // read back, as it would when a user presses the button.
        dlg.BitBtn5Click();
        QCOMPARE(dlg.result(), int(mrOk));
        FormToData(&dlg, *task);
        FormToItems(&dlg, *task);
        QCOMPARE(task->Items.size(), size_t(1));
        QCOMPARE(task->Items.front().get(), item);
        QCOMPARE(itemText(*item), QStringLiteral("/v/a.avi>/out/a_avi.mpg 10-40 full=0 len=0 frames=0"));
        // The selected share of the frames: 1500 frames over 60 seconds is 25 a second, times 30
        // selected seconds gives 750.
        QCOMPARE(task->RealFrame, 750);

        // Puts the selection back to the whole source, so after OK the range is 0 to 60, equal to
        // the full length, and IsFull turns true.
        dlg.BitBtn7Click();
        dlg.BitBtn5Click();
        FormToItems(&dlg, *task);
        QCOMPARE(itemText(*item), QStringLiteral("/v/a.avi>/out/a_avi.mpg 0-60 full=1 len=0 frames=0"));

        // A record without items takes the other path: an item is created, with the same contents
        // as the edited one.
        TTaskInfo added;
        FormToItems(&dlg, added);
        QCOMPARE(itemTexts(added), QStringList{itemText(*item)});
    }

    // Catches a Split edited down to fewer clips reopening with the old count or the skipped
    // clip, and clip numbering not closing up.
    void splitEditedToTwoClips()
    {
        DialogFixture f;
        auto task = makeTask(TaskSplit, QStringLiteral("VCD"), QStringLiteral("PAL"), 352, 288, 25);
        // Three clips of 30 seconds placed end to end: 0-30, 30-60 and 60-90, numbered from 1 in
        // their file names.
        for (int i = 0; i < 3; ++i)
            addItem(*task, QStringLiteral("/v/talk.avi"), QStringLiteral("/out/talk(%1).mpg").arg(i + 1), i * 30,
                    i * 30 + 30, false);
        {
            TFormSplit dlg(f.engine);
            DataToForm(&dlg, *task);
            ItemsToForm(&dlg, *task);
            QCOMPARE(dlg.SpinEdit1->value(), 3);
            QCOMPARE(dlg.ClipRows.size(), 3);
            QCOMPARE(dlg.Edit1->text(), QStringLiteral("/v/talk.avi"));
            QCOMPARE(dlg.ClipRows[1].OutputEdit->text(), QStringLiteral("/out/talk(2).mpg"));
            QCOMPARE(dlg.ClipRows[2].StartPicker->seconds(), 60);
            QCOMPARE(dlg.ClipRows[2].EndPicker->seconds(), 90);

            dlg.ClipRows[1].EndPicker->setSeconds(30); // ends where it starts: a bad clip
            // The answer is queued before the click because the question is asked while the
            // handler runs. True means the bad clip is skipped and the dialog still closes with
            // OK.
            f.sp().confirmAnswers << true;
            dlg.BitBtn5Click();
            // The message counts clips from 1, so the row with index 1 is reported as Clip2.
            QCOMPARE(f.sp().texts(QStringLiteral("Confirm")), QStringList{"Clip2 Setting Error, Ignore them?"});
            QCOMPARE(dlg.result(), int(mrOk));
            FormToData(&dlg, *task);
            FormToItems(&dlg, *task);
        }
        // The middle item is gone, and the last one keeps its file name talk(3).mpg and its own
        // range; only its position in the list moves up.
        QCOMPARE(itemTexts(*task), (QStringList{"/v/talk.avi>/out/talk(1).mpg 0-30 full=0 len=0 frames=0",
                                                "/v/talk.avi>/out/talk(3).mpg 60-90 full=0 len=0 frames=0"}));
        // Two remaining clips of 30 seconds make 60. At 2500 frames in 100 seconds that gives the
        // 1500 frames checked next.
        QCOMPARE(TimeToSeconds(task->Duration), 60);
        QCOMPARE(task->RealFrame, 1500);

        // A new dialog is needed to show that the count comes from the record's two items and not
        // from rows left over from the first one.
        TFormSplit again(f.engine);
        DataToForm(&again, *task);
        ItemsToForm(&again, *task);
        QCOMPARE(again.ClipRows.size(), 2);
        QCOMPARE(again.ClipRows[1].OutputEdit->text(), QStringLiteral("/out/talk(3).mpg"));
        QCOMPARE(again.ClipRows[1].StartPicker->seconds(), 60);
    }

    // Catches Join rows reopening out of order, with the wrong texts (hidden ones included),
    // without the first row selected, or items not read back as stored.
    void joinReopensInStoredOrder()
    {
        DialogFixture f;
        auto task = makeTask(TaskJoin, QStringLiteral("DVD"), QStringLiteral("PAL"), 720, 576, 25);
        // Each item has a selected range and a longer or equal whole length: this one uses 30
        // seconds of 95, with 95 times 25 giving 2375 frames. The names are out of alphabetical
        // order so that a sorted list would be noticed.
        addItem(*task, QStringLiteral("/v/b.avi"), QStringLiteral("/out/all.mpg"), 10, 40, false, 95, 2375);
        addItem(*task, QStringLiteral("/v/a.mpg"), QStringLiteral("/out/all.mpg"), 0, 60, true, 60, 1500);
        addItem(*task, QStringLiteral("/v/c.vob"), QStringLiteral("/out/all.mpg"), 0, 5, false, 7, 175);
        const QStringList stored = itemTexts(*task);

        TFormJoin dlg(f.engine);
        DataToForm(&dlg, *task);
        ItemsToForm(&dlg, *task);
        QCOMPARE(dlg.Edit2->text(), QStringLiteral("/out/all.mpg"));
        QCOMPARE(dlg.ListViewJoin->topLevelItemCount(), 3);
        // The columns are source, selected length, start, end, whole length and frames. The
        // selected length is worked out from the range, 40 minus 10, and is not stored in the
        // item.
        QCOMPARE(rowTexts(dlg.ListViewJoin->topLevelItem(0)),
                 (QStringList{"/v/b.avi", "0:00:30", "0:00:10", "0:00:40", "0:01:35", "2375"}));
        QCOMPARE(rowTexts(dlg.ListViewJoin->topLevelItem(1)),
                 (QStringList{"/v/a.mpg", "0:01:00", "0:00:00", "0:01:00", "0:01:00", "1500"}));
        QCOMPARE(rowTexts(dlg.ListViewJoin->topLevelItem(2)),
                 (QStringList{"/v/c.vob", "0:00:05", "0:00:00", "0:00:05", "0:00:07", "175"}));
        // The first row must be selected on opening, and the two pickers must then show that row's
        // range, 10 to 40.
        QCOMPARE(dlg.ListViewJoin->selectedItems(), QList<QTreeWidgetItem *>{dlg.ListViewJoin->topLevelItem(0)});
        QCOMPARE(dlg.DateTimePicker1->seconds(), 10);
        QCOMPARE(dlg.DateTimePicker2->seconds(), 40);

        dlg.BitBtn5Click();
        QCOMPARE(dlg.result(), int(mrOk));
        TTaskInfo back;
        FormToData(&dlg, back);
        FormToItems(&dlg, back);
        QCOMPARE(itemTexts(back), stored);
        // Duration adds up the selected parts, 30 + 60 + 5 = 95, while TotalLen adds the whole
        // lengths, 95 + 60 + 7 = 162, and TotalFrame the frames, 2375 + 1500 + 175 = 4050.
        QCOMPARE(TimeToSeconds(back.Duration), 95);
        QCOMPARE(back.TotalLen, 162);
        QCOMPARE(back.TotalFrame, 4050);
    }

    // Catches the transfer touching a form that is no task dialog.
    void otherFormsLeftAlone()
    {
        // A plain dialog has none of the members the transfer reads, so all four calls must return
        // without touching the form or the record.
        QDialog other;
        auto task = makeTask(TaskConvert, QStringLiteral("DVD"), QStringLiteral("NTSC"), 720, 480, 30);
        addItem(*task, QStringLiteral("/v/a.avi"), QStringLiteral("/out/a.mpg"), 0, 100, true);
        const QStringList items = itemTexts(*task);
        DataToForm(&other, *task);
        ItemsToForm(&other, *task);
        FormToData(&other, *task);
        FormToItems(&other, *task);
        QCOMPARE(task->X, 720);
        QCOMPARE(itemTexts(*task), items);
        // 0 is the kind reported for a form that is none of the three task dialogs.
        QCOMPARE(DialogTaskKind(&other), 0);
    }

    // Catches a copy that shares items with, or differs in any field from, its original.
    void copyTask()
    {
        auto task = makeTask(TaskJoin, QStringLiteral("AVI"), QString(), 640, 480, 29.97);
        task->Codec = CodecCode::Xvid;
        task->Quality = 1;
        addItem(*task, QStringLiteral("/v/b.avi"), QStringLiteral("/out/all.avi"), 10, 40, false, 95, 2375);
        const auto copy = CopyTask(*task);
        QCOMPARE(copy->Items.size(), size_t(1));
        // Different addresses prove that the item itself was copied; equal texts alone would also
        // pass if both records pointed to one item.
        QVERIFY(copy->Items.front().get() != task->Items.front().get());
        QCOMPARE(itemTexts(*copy), itemTexts(*task));
        // Joins the record's plain fields for one comparison. A field added to TTaskInfo is only
        // covered once it is added here; the track fields are not in the string, and SubtitleTrack
        // is checked in trackChoiceRoundTrip.
        const auto fields = [](const TTaskInfo &t) {
            return QStringLiteral("%1 %2 %3 %4x%5 %6 q%7 rf%8 d%9 tl%10 tf%11 k%12 s%13x%14@%15")
                .arg(t.ConvertTo)
                .arg(t.Codec)
                .arg(t.TV)
                .arg(t.X)
                .arg(t.Y)
                .arg(t.Framerate)
                .arg(t.Quality)
                .arg(t.RealFrame)
                .arg(t.Duration)
                .arg(t.TotalLen)
                .arg(t.TotalFrame)
                .arg(t.Task)
                .arg(t.SourceX)
                .arg(t.SourceY)
                .arg(t.SourceFramerate);
        };
        QCOMPARE(fields(*copy), fields(*task));
    }
};

// Supplies main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, and its generated code needs the full
// class.
QTEST_MAIN(TestTaskTransfer)
#include "tst_tasktransfer.moc"
