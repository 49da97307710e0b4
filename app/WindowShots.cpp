// framewell-shots: opens the program's windows with sample tasks, saves a PNG of each and, with
// --check, reports every text that does not fit its control. It builds the main window with its
// program shell and opens the dialogs through the window's own commands, so the pictures show
// the real windows. Under X (xcb) the pixels come from the X server; elsewhere (offscreen, used
// by the build for the manual) from the widgets' own rendering.
//
//   framewell-shots [--check] <folder>
//
// Works in a private settings folder: the user's task list is neither read nor written.
#include "AppShell.h"
#include "DiscDialog.h"
#include "QtPlatform.h"
#include "TimeOfDay.h"
#include "UnitAbout.h"
#include "UnitInit.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <functional>

namespace {

const QString Videos = QStringLiteral("/home/user/Videos/");

struct Shots {
    QDir folder;
    bool check = false;
    QStringList problems; // what the pictures show clipped, values that would be, or could not be made
    QStringList saved;
};

void letPaint(QWidget *w)
{
    QElapsedTimer waited;
    waited.start();
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && waited.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // A few rounds more: the X server paints after the expose.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

int neededWidth(const QAbstractButton *b)
{
    const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove(QLatin1Char('&')));
    if (qobject_cast<const QRadioButton *>(b))
        return text + b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b)
               + b->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
    if (qobject_cast<const QCheckBox *>(b))
        return text + b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b)
               + b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
    if (b->text().isEmpty())
        return 0;
    return text + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8;
}

// Texts wider than their control, and controls reaching out of their parent.
void checkWindow(QWidget *window, const QString &name, Shots &shots)
{
    const auto report = [&](const QWidget *w, const QString &what) {
        shots.problems << QStringLiteral("%1: %2 %3").arg(name, w->objectName(), what);
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Only the form's own controls: Qt's inner parts have no name or a "qt_" one.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->isVisibleTo(window))
            continue;
        const QWidget *parent = w->parentWidget();
        const bool scrolled = parent && parent->objectName() == QLatin1String("qt_scrollarea_viewport");
        if (!scrolled && parent && !parent->rect().contains(w->geometry()))
            report(w, QStringLiteral("reaches out of %1").arg(parent->objectName()));
        if (auto *l = qobject_cast<QLabel *>(w)) {
            const int text = l->fontMetrics().horizontalAdvance(l->text().trimmed());
            if (!l->wordWrap() && text > l->width())
                report(w, QStringLiteral("text \"%1\" needs %2 px, has %3").arg(l->text()).arg(text).arg(l->width()));
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (neededWidth(b) > b->width())
                report(w, QStringLiteral("caption \"%1\" needs %2 px, has %3").arg(b->text()).arg(neededWidth(b)).arg(b->width()));
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            int field = 0;
            if (c->lineEdit()) {
                field = c->lineEdit()->width() - 4;
            } else {
                QStyleOptionComboBox opt;
                opt.initFrom(c);
                opt.editable = false;
                opt.frame = c->hasFrame();
                field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
            }
            if (c->fontMetrics().horizontalAdvance(c->currentText()) > field)
                report(w, QStringLiteral("shows \"%1\" in %2 px").arg(c->currentText()).arg(field));
        } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
            // The edit keeps 2 px each side, and scrolls its text sideways once the text and
            // the cursor column after it no longer fit.
            const auto *edit = s->findChild<QLineEdit *>();
            const int room = (edit ? edit->width() - 4 : s->width()) - 1;
            if (s->fontMetrics().horizontalAdvance(s->text()) > room)
                report(w, QStringLiteral("shows \"%1\" in %2 px").arg(s->text()).arg(room));
            // A time picker may hold up to 23:59:59, a spin box up to 100 clips.
            const QString widest = qobject_cast<QTimeEdit *>(s) ? QStringLiteral("23:59:59") : QStringLiteral("100");
            if (s->fontMetrics().horizontalAdvance(widest) > room)
                report(w, QStringLiteral("cannot show \"%1\" whole in %2 px").arg(widest).arg(room));
        }
    }
}

void capture(Shots &shots, QWidget *window, const QString &name)
{
    letPaint(window);
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen())
        picture = window->screen()->grabWindow(window->winId());
    else
        picture = window->grab();
    const QString path = shots.folder.filePath(name + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(path))
        shots.problems << QStringLiteral("%1: could not be saved to %2").arg(name, path);
    else
        shots.saved << path;
    if (shots.check)
        checkWindow(window, name, shots);
}

// Runs `command`, which opens a modal window; `prepare` sets it up, then it is captured and
// closed with Cancel.
void captureModal(Shots &shots, const QString &name, const std::function<void()> &command,
                  const std::function<void(QWidget *)> &prepare = {})
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || seen)
            return;
        seen = true;
        poll.stop();
        if (prepare)
            prepare(w);
        capture(shots, w, name);
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    });
    poll.start();
    command();
    if (!seen)
        shots.problems << QStringLiteral("%1: the window did not open").arg(name);
}

std::unique_ptr<TTaskInfo> sampleTask(int32_t kind, const QString &format, const QString &tv, int x, int y,
                                      double rate, int seconds)
{
    auto t = std::make_unique<TTaskInfo>();
    t->Task = kind;
    t->ConvertTo = format;
    t->TV = tv;
    t->X = x;
    t->Y = y;
    t->Framerate = rate;
    t->SourceX = 640;
    t->SourceY = 480;
    t->SourceFramerate = 29.97;
    t->TotalLen = seconds;
    t->TotalFrame = static_cast<int32_t>(seconds * 29.97);
    t->RealFrame = t->TotalFrame;
    t->Duration = SecondsToTime(seconds);
    return t;
}

void addItem(TTaskInfo &t, const QString &source, const QString &dest, int from, int to, bool full,
             int length = 0)
{
    auto item = std::make_unique<TItemInfo>();
    item->Source = Videos + source;
    item->Dest = Videos + dest;
    item->FromTime = from;
    item->ToTime = to;
    item->IsFull = full;
    if (t.Task == TaskJoin) {
        item->TimeLen = length;
        item->FrameLen = static_cast<int32_t>(length * 29.97);
    }
    t.Items.push_back(std::move(item));
}

// A queue as a user might have it in the middle of a run.
void fillQueue(TFormConvert &form)
{
    TaskTable &table = form.table();
    auto convert = sampleTask(TaskConvert, QStringLiteral("DVD"), QStringLiteral("NTSC"), 720, 480, 30, 754);
    addItem(*convert, QStringLiteral("holiday.avi"), QStringLiteral("holiday_avi.mpg"), 0, 754, true);
    table.addTask(std::move(convert), Status::Completed);

    auto split = sampleTask(TaskSplit, QStringLiteral("VCD"), QStringLiteral("PAL"), 352, 288, 25, 2700);
    for (int i = 0; i < 3; ++i)
        addItem(*split, QStringLiteral("lecture.mpg"), QStringLiteral("lecture_mpg(%1).mpg").arg(i + 1), i * 900,
                (i + 1) * 900, false);
    table.addTask(std::move(split), Status::Running);

    auto join = sampleTask(TaskJoin, QStringLiteral("MPEG-2"), QStringLiteral("NTSC"), 640, 480, 29.97, 1290);
    addItem(*join, QStringLiteral("party part1.avi"), QStringLiteral("party_part1_avi.mpg"), 0, 610, true, 610);
    addItem(*join, QStringLiteral("party part2.avi"), QStringLiteral("party_part1_avi.mpg"), 20, 700, false, 745);
    table.addTask(std::move(join), Status::Waiting);

    auto avi = sampleTask(TaskConvert, QStringLiteral("AVI"), QString(), 640, 480, 29.97, 95);
    avi->Codec = 0x44495658; // XVID
    addItem(*avi, QStringLiteral("garden.wmv"), QStringLiteral("garden_wmv.avi"), 0, 95, true);
    table.addTask(std::move(avi), Status::Stopped);

    // What the progress group shows while the Split task's second clip converts.
    form.LFileName->setText(Videos + QStringLiteral("lecture.mpg"));
    form.LProcess->setText(QStringLiteral("45%"));
    form.ProgressBar1->setValue(45);
    form.LStatus->setText(QStringLiteral("Converting..."));
    form.LUseTime->setText(QStringLiteral("0:07:10"));
    form.LLeftTime->setText(QStringLiteral("0:08:45"));
    form.LFrames->setText(QStringLiteral("36412"));
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything asks for the settings folder.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Framewell"));
    QtPlatform windows;
    Platform::setDefault(&windows);

    Shots shots;
    QStringList args = QApplication::arguments().mid(1);
    shots.check = args.removeAll(QStringLiteral("--check")) > 0;
    if (args.size() != 1 || !settings.isValid()) {
        QTextStream(stderr) << "usage: framewell-shots [--check] <folder>\n";
        return 2;
    }
    shots.folder = QDir(args.first());
    if (!shots.folder.mkpath(QStringLiteral(".")))
        return 2;

    {
        TFormInit notice(nullptr);
        notice.show();
        capture(shots, &notice, QStringLiteral("startup"));
    }

    TFormConvert form;
    form.setFormEvents(std::make_unique<AppShell>(form));
    form.FormCreate();
    fillQueue(form);
    form.table().selectRow(2);
    form.show();
    capture(shots, &form, QStringLiteral("main"));

    captureModal(shots, QStringLiteral("convert"), [&] { form.btnConvertClick(); });
    form.table().selectRow(3);
    captureModal(shots, QStringLiteral("convert-avi"), [&] { form.CodecSettingClick(); });
    form.table().selectRow(1);
    captureModal(shots, QStringLiteral("split"), [&] { form.CodecSettingClick(); },
                 [](QWidget *w) {
                     // The clip rows scrolled to show the end of the list.
                     if (auto *split = qobject_cast<TFormSplit *>(w))
                         split->ClipRows.last().OutputEdit->setFocus();
                 });
    form.table().selectRow(2);
    captureModal(shots, QStringLiteral("join"), [&] { form.CodecSettingClick(); });
    captureModal(shots, QStringLiteral("convert-files"), [&] { form.ConvertFilesClick(); });
    captureModal(shots, QStringLiteral("about"), [&] { form.AboutClick(); });
    {
        // Make Disc with a disc waiting in the queue for its titles.
        auto film = sampleTask(TaskConvert, QStringLiteral("DVD"), QStringLiteral("NTSC"), 720, 480, 30, 5400);
        addItem(*film, QStringLiteral("film.mkv"), QStringLiteral("film_mkv.mpg"), 0, 5400, true);
        const int row = form.table().addTask(std::move(film), Status::Waiting);
        QueuedDisc disc;
        disc.capacity = QStringLiteral("DVD-5");
        disc.image = Videos + QStringLiteral("Holiday.iso");
        form.discQueue().set(disc, {form.table().record(0), form.table().record(row)});
        captureModal(shots, QStringLiteral("make-disc"), [&] { form.MakeDiscClick(); },
                     [](QWidget *w) { w->findChild<QLineEdit *>(QStringLiteral("edImage"))->setText(Videos + QStringLiteral("Holiday.iso")); });
        form.discQueue().remove();
    }

    QTextStream out(stdout);
    for (const QString &path : shots.saved)
        out << "saved " << path << '\n';
    QTextStream err(stderr);
    shots.problems.removeDuplicates(); // the clip rows repeat their controls' names
    for (const QString &p : shots.problems)
        err << p << '\n';
    // The queue stays in the private folder: no close steps, nothing saved.
    return shots.problems.isEmpty() ? 0 : 1;
}
