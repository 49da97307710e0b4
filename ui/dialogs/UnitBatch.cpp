/*
 * Turns a list of source files into Convert tasks that share one set of output settings. addFiles
 * creates a row per new path and starts probing on m_pool; the workers append results to m_read
 * under m_readMutex. On the window's thread a timer runs drainRead, which moves the results into
 * m_facts and the rows. OK goes ahead once nothing is pending, then walks the rows in order,
 * filling Tasks and LeftOut. Absolute paths are the keys that tie rows, facts and readings
 * together.
 */
#include "UnitBatch.h"

#include "FormBuild.h"
#include "FwError.h"
#include "OutputName.h"
#include "Platform.h"
#include "TimeOfDay.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QtConcurrent>

#include <algorithm>
#include <tuple>

using namespace FormBuild;

namespace {

const QString ReadingText = QStringLiteral("Reading...");

// Names Add Folder takes: the source browse's media patterns and the containers people have
// today (phones, cameras, recorders).
const QStringList &videoPatterns()
{
    static const QStringList patterns = {
        QStringLiteral("*.mpg"),  QStringLiteral("*.mpeg"), QStringLiteral("*.mpe"),  QStringLiteral("*.m1v"),
        QStringLiteral("*.m2v"),  QStringLiteral("*.mpeg4"), QStringLiteral("*.vob"), QStringLiteral("*.avi"),
        QStringLiteral("*.divx"), QStringLiteral("*.ivf"),  QStringLiteral("*.wmv"),  QStringLiteral("*.asf"),
        QStringLiteral("*.rm"),   QStringLiteral("*.rmvb"), QStringLiteral("*.mp4"),  QStringLiteral("*.m4v"),
        QStringLiteral("*.mov"),  QStringLiteral("*.mkv"),  QStringLiteral("*.webm"), QStringLiteral("*.ts"),
        QStringLiteral("*.m2ts"), QStringLiteral("*.mts"),  QStringLiteral("*.3gp"),  QStringLiteral("*.flv"),
        QStringLiteral("*.dv"),   QStringLiteral("*.ogv")};
    return patterns;
}

} // namespace

TFormBatch::TFormBatch(MclHandle engine, QWidget *parent)
    : TTaskDialog(engine, QStringLiteral("Convert Files"), 457, 186, true, parent)
{
    setObjectName(QStringLiteral("FormBatch"));
    Label1 = label(this, "Label1", QStringLiteral("Source Files:"), 16, 10);
    ListFiles = named<QTreeWidget>(this, "ListFiles");
    ListFiles->setGeometry(16, 28, 506, 150);
    ListFiles->setColumnCount(BatchColumn::Count);
    ListFiles->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Length"), QStringLiteral("Size"),
                                QStringLiteral("Framerate"), QStringLiteral("Note")});
    ListFiles->setRootIsDecorated(false);
    ListFiles->setUniformRowHeights(true);
    ListFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListFiles->setColumnWidth(BatchColumn::Name, 190);
    ListFiles->setColumnWidth(BatchColumn::Length, 60);
    ListFiles->setColumnWidth(BatchColumn::Size, 70);
    ListFiles->setColumnWidth(BatchColumn::Framerate, 60);
    BtnAddFiles = button(this, "BtnAddFiles", QStringLiteral("Add Files..."), QRect(530, 28, 87, 25));
    BtnAddFolder = button(this, "BtnAddFolder", QStringLiteral("Add Folder..."), QRect(530, 58, 87, 25));
    BtnRemove = button(this, "BtnRemove", QStringLiteral("Remove"), QRect(530, 88, 87, 25));
    BtnClear = button(this, "BtnClear", QStringLiteral("Clear"), QRect(530, 118, 87, 25));

    // The output folder is typed or browsed for.
    const Footer foot = footer(this, {QStringLiteral("Output Folder:"), 384, QRect(100, 380, 434, 23), false, 413, QPoint(446, 425)});
    // Assigns the six members by position, so both lists must keep the same order.
    std::tie(Label2, Edit2, BitBtn3, Bevel1, BitBtn5, BitBtn4) =
        std::tie(foot.label, foot.edit, foot.browse, foot.bevel, foot.ok, foot.cancel);
    Edit2->setPlaceholderText(QStringLiteral("beside each source"));

    const OutputPanel *p = Panel;
    QWidget *order[] = {ListFiles, BtnAddFiles, BtnAddFolder, BtnRemove, BtnClear, p->r1, p->r2, p->r3, p->r4,
                        p->r6, p->r5, p->R11, p->r12, p->ComboBox1, p->ComboBox2, p->ComboBox3, p->ComboBox4,
                        p->ComboBox5, p->BitBtn8, p->ComboBox7, p->ComboBox8, p->ComboBox9, p->RadioButton1,
                        p->RadioButton2, Edit2, BitBtn3, BitBtn5, BitBtn4};
    // Links each widget to the one before it, so all of them must exist by now.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    AddTracksButton(425, BitBtn4);

    connect(BtnAddFiles, &QPushButton::clicked, this, [this] { BtnAddFilesClick(); });
    connect(BtnAddFolder, &QPushButton::clicked, this, [this] { BtnAddFolderClick(); });
    connect(BtnRemove, &QPushButton::clicked, this, [this] { BtnRemoveClick(); });
    connect(BtnClear, &QPushButton::clicked, this, [this] { BtnClearClick(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

    // Left stopped here: addFiles starts it, and drainRead stops it once nothing is pending.
    m_drainTimer = new QTimer(this);
    m_drainTimer->setInterval(50);
    connect(m_drainTimer, &QTimer::timeout, this, [this] { drainRead(); });
}

TFormBatch::~TFormBatch()
{
    // Readings still going must not report into a dialog that is gone.
    for (const auto &r : m_readings)
        r->future.cancel();
    // Cancelling does not interrupt a probe already running, and that probe still locks
    // m_readMutex and appends to m_read, so the members must outlive it. All readings are
    // cancelled before the first wait, so that later ones do not keep starting new probes
    // meanwhile.
    for (const auto &r : m_readings)
        r->future.waitForFinished();
}

void TFormBatch::addFiles(const QStringList &paths)
{
    // On the heap because the map below works on this object's own path list by reference. Its
    // address stays the same when m_readings grows, and the list must not change while the reading
    // runs.
    auto reading = std::make_unique<Reading>();
    for (const QString &given : paths) {
        // The absolute path is the key, so a relative and a full spelling of the same file count
        // as one. Only listed rows block a path: a file removed and added again is read again.
        const QString path = QFileInfo(given).absoluteFilePath();
        if (m_rows.contains(path) || reading->paths.contains(path))
            continue;
        auto *row = new QTreeWidgetItem(ListFiles);
        row->setText(BatchColumn::Name, QFileInfo(path).fileName());
        row->setToolTip(BatchColumn::Name, path);
        row->setText(BatchColumn::Note, ReadingText);
        m_rows.insert(path, row);
        reading->paths << path;
    }
    if (reading->paths.isEmpty())
        return;
    // Runs on pool threads, so it touches no widget. The slow probe happens before the lock is
    // taken; the lock covers just the append.
    reading->future = QtConcurrent::map(&m_pool, reading->paths, [this](const QString &path) {
        SourceFacts facts = ProbeSource(path);
        const std::lock_guard lock(m_readMutex);
        m_read.push_back(std::move(facts));
    });
    m_readings.push_back(std::move(reading));
    m_drainTimer->start();
}

void TFormBatch::drainRead()
{
    std::vector<SourceFacts> read;
    {
        const std::lock_guard lock(m_readMutex);
        // Swapping empties m_read in one step, so workers are not held up while the rows are
        // updated.
        read.swap(m_read);
    }
    for (SourceFacts &facts : read) {
        // The row is null when the file was removed while being read. Its facts are still stored,
        // but with no row it yields no task.
        if (QTreeWidgetItem *row = m_rows.value(facts.path))
            showFacts(row, facts);
        m_facts.insert(facts.path, std::move(facts));
    }
    // reading() locks m_readMutex itself, so the lock above must be released first; the mutex is
    // not recursive. A result that arrived after the swap keeps this true and the timer running.
    if (!reading())
        m_drainTimer->stop();
}

void TFormBatch::showFacts(QTreeWidgetItem *row, const SourceFacts &facts)
{
    // Without a frame rate the length, size and rate cells are left alone and only the note is
    // written.
    if (facts.frameRate > 0) {
        // SecondsToTime throws outside 0..86399, so a length of a day or more is written as plain
        // seconds, and so is a length of 0, where one decimal still tells something: 0.4 seconds
        // shows as "0.4".
        row->setText(BatchColumn::Length, facts.length > 0 && facts.length < 86400
                                              ? FormatTimeOfDay(SecondsToTime(facts.length))
                                              : QString::number(facts.seconds, 'f', 1));
        row->setText(BatchColumn::Size, QStringLiteral("%1x%2").arg(facts.width).arg(facts.height));
        row->setText(BatchColumn::Framerate, QString::number(SourceRate(facts.frameRate)));
    }
    // Also clears "Reading...": an empty problem leaves the note blank.
    row->setText(BatchColumn::Note, facts.problem);
    row->setToolTip(BatchColumn::Note, facts.problem);
}

QStringList TFormBatch::videoFilesIn(const QString &folder)
{
    QStringList files;
    // Name patterns match without regard to case unless QDir::CaseSensitive is given, so CLIP.MP4
    // is found too.
    QDirIterator it(folder, videoPatterns(), QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order; sorting by full path makes the rows, and so the tasks, come
    // out the same each time.
    std::sort(files.begin(), files.end());
    return files;
}

void TFormBatch::addFolder(const QString &folder)
{
    addFiles(videoFilesIn(folder));
}

bool TFormBatch::reading() const
{
    if (std::any_of(m_readings.begin(), m_readings.end(), [](const auto &r) { return !r->future.isFinished(); }))
        return true;
    // Checked after the futures, because a worker appends its result before its future finishes.
    // In the reverse order a result landing between the two checks would be missed. Results read
    // but not yet shown therefore count as still reading.
    const std::lock_guard lock(m_readMutex);
    return !m_read.empty();
}

void TFormBatch::waitUntilRead()
{
    for (const auto &r : m_readings)
        r->future.waitForFinished();
    // Without this the last results would sit in m_read until the next timer tick, and m_facts
    // would be incomplete on return.
    drainRead();
}

void TFormBatch::BtnAddFilesClick()
{
    const QStringList files = Platform::instance().openFileNames(this, QStringLiteral("Add Files"),
                                                                 FileDialogFilter(MediaFileFilter()));
    // A cancelled dialog needs no test here: an empty list makes addFiles return early.
    addFiles(files);
}

void TFormBatch::BtnAddFolderClick()
{
    const QString folder = Platform::instance().existingDirectory(this, QStringLiteral("Add Folder"));
    if (!folder.isEmpty())
        addFolder(folder);
}

void TFormBatch::BtnRemoveClick()
{
    // selectedItems returns a list of its own, so deleting rows inside the loop is fine. The path
    // is looked up by row pointer, which has to happen before the row is deleted.
    for (QTreeWidgetItem *row : ListFiles->selectedItems()) {
        m_rows.remove(m_rows.key(row));
        delete row;
    }
}

void TFormBatch::BtnClearClick()
{
    // The hash holds plain pointers to the rows, so it is emptied along with them. Readings under
    // way continue, and their results then find no row.
    m_rows.clear();
    ListFiles->clear();
}

void TFormBatch::BitBtn3Click()
{
    const QString folder = Platform::instance().existingDirectory(this, QStringLiteral("Output Folder"), Edit2->text());
    if (!folder.isEmpty())
        Edit2->setText(folder);
}

// If clip.mpg is taken or on disk, "clip" and ".mpg" are split and "clip (2).mpg" is tried, then
// "clip (3).mpg", until one is free.
QString TFormBatch::UniqueOutput(const QString &source, const QString &target, const QString &folder,
                                 const QSet<QString> &taken)
{
    QString name = ConvertOutputName(source, target);
    if (!folder.isEmpty())
        name = QDir(folder).filePath(QFileInfo(name).fileName());
    const auto free = [&taken](const QString &path) { return !taken.contains(path) && !QFileInfo::exists(path); };
    if (free(name))
        return name;
    // The default name's only "." is the one before the extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = name.left(dot);
    const QString ext = name.mid(dot);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
        if (free(candidate))
            return candidate;
    }
}

void TFormBatch::BitBtn5Click()
{
    FinishEditing();
    Platform &platform = Platform::instance();
    if (ListFiles->topLevelItemCount() == 0) {
        platform.hint(this, QStringLiteral("Please add the source files."));
        return;
    }
    // Results that have arrived but wait for the timer would make reading() true, so they are
    // taken in first; otherwise OK could be refused although all files are read.
    drainRead();
    if (reading()) {
        platform.hint(this, QStringLiteral("The files are still being read; please wait a moment."));
        return;
    }
    waitUntilRead();
    const QString folder = Edit2->text().trimmed();
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        platform.hint(this, QStringLiteral("The output folder does not exist."));
        return;
    }
    OutputSettings settings;
    try {
        settings = Panel->Settings();
    } catch (const FwError &e) {
        // The words the Convert dialog and the terminal program use for the same number.
        platform.showError(this, e.text());
        return;
    }
    Tasks.clear();
    LeftOut.clear();
    // Works on a copy, so an attempt that ends without tasks leaves m_taken as it was and the next
    // OK starts afresh.
    QSet<QString> taken = m_taken;
    for (int i = 0; i < ListFiles->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ListFiles->topLevelItem(i);
        const QString path = m_rows.key(const_cast<QTreeWidgetItem *>(row));
        const SourceFacts facts = m_facts.value(path);
        // value() gives default facts for an unknown path; the empty path tells that case apart.
        if (!facts.usable() || facts.path.isEmpty()) {
            LeftOut << QStringLiteral("%1: %2").arg(row->text(BatchColumn::Name), facts.problem);
            continue;
        }
        const QString dest = UniqueOutput(path, settings.target, folder, taken);
        if (const QString problem = OutputPathProblem(dest, MissingFolder::Allow); !problem.isEmpty()) {
            LeftOut << QStringLiteral("%1: %2").arg(row->text(BatchColumn::Name), problem);
            continue;
        }
        // The new output is not on disk yet, so only this set can show that it is spoken for: two
        // sources named clip from different folders, sent to one output folder, get "clip" and
        // "clip (2)".
        taken.insert(dest);
        Tasks.push_back(MakeConvertTask(settings, facts, 0, facts.length, dest));
        Tasks.back()->AudioTrack = AudioTrack;
        Tasks.back()->SubtitleTrack = SubtitleTrack;
        Tasks.back()->AudioTracks = AudioTracks;
        Tasks.back()->SubtitleStreams = SubtitleStreams;
    }
    // A folder of a thousand files must not make a box taller than the screen.
    constexpr qsizetype MaxNamed = 20;
    // With 25 files left out, 20 are named and the last line reads "... and 5 more."
    QString list = LeftOut.mid(0, MaxNamed).join(QLatin1Char('\n'));
    if (LeftOut.size() > MaxNamed)
        list += QStringLiteral("\n... and %1 more.").arg(LeftOut.size() - MaxNamed);
    // Returning without Accept() keeps the dialog open, so the list can be corrected.
    if (Tasks.empty()) {
        platform.hint(this, QStringLiteral("None of the files can be converted:\n") + list);
        return;
    }
    if (!LeftOut.isEmpty())
        platform.hint(this, QStringLiteral("These files are left out:\n") + list);
    Accept();
}

void TFormBatch::BitBtn4Click()
{
    done(mrCancel);
}

QString TFormBatch::TracksSource() const
{
    // The first row stands in for the whole list when tracks are chosen; the choice then goes to
    // each task made.
    return ListFiles->topLevelItemCount() > 0 ? m_rows.key(ListFiles->topLevelItem(0)) : QString();
}
