/*
 * Lets the user tick queue tasks for a DVD, VCD or SVCD, shows how much of the chosen disc they
 * fill, and makes the image or hands the disc to the queue. Each list item carries its task's
 * table row under Qt::UserRole and a typed menu name under NameRole; the other choices stay in the
 * widgets until they are needed. plan() turns them into a DiscPlan or a reason why there is none,
 * and the fill bar, Fit, the preview and Make Image all start from it. chosenJob() then expands a
 * plan into the DiscJob that DiscAuthor works on. The row numbers in the list are those the table
 * had when refresh() last ran.
 */
#include "DiscDialog.h"

#include "ConvertState.h"
#include "ElidedLabel.h"
#include "JobConfig.h"
#include "Platform.h"
#include "RunnerView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The menu name typed for a list item; Qt::UserRole itself already holds the table row. The name
// lives in the item, so it goes when refresh() rebuilds the list.
constexpr int NameRole = Qt::UserRole + 1;
} // namespace

// Widgets are created and given their values first, connected next and filled by refresh() last,
// so no handler runs while some widgets are still missing. The table and the queue are only
// referred to, not owned, and must outlive the dialog; the queue may be null.
TFormDisc::TFormDisc(TaskTable &table, QWidget *owner, DiscQueue *queue) : QDialog(owner), m_table(table), m_queue(queue)
{
    setObjectName(QStringLiteral("FormDisc"));
    setWindowTitle(QStringLiteral("Make Disc"));
    auto *form = new QFormLayout;
    cbTarget = new QComboBox(this);
    cbTarget->setObjectName(QStringLiteral("cbTarget"));
    // Index 0 is taken as DVD by the browse button and showName(), so DVD must stay first. The
    // texts also go to DiscTargetFromName(), whose result is used without a test, so each must be
    // a name it knows.
    cbTarget->addItems({QStringLiteral("DVD"), QStringLiteral("VCD"), QStringLiteral("SVCD")});
    form->addRow(QStringLiteral("Disc:"), cbTarget);
    lbTasks = new QListWidget(this);
    lbTasks->setObjectName(QStringLiteral("lbTasks"));
    form->addRow(QStringLiteral("Titles:"), lbTasks);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setToolTip(QStringLiteral("The selected title's name on the menu; left empty, the title or file name of its source"));
    form->addRow(QStringLiteral("Menu name:"), edName);
    cbSize = new QComboBox(this);
    cbSize->setObjectName(QStringLiteral("cbSize"));
    cbSize->setEditable(true);
    cbSize->setToolTip(QStringLiteral("DVD-5, DVD-9, CD74, CD80 or a size such as 120MB or 4.3GB"));
    form->addRow(QStringLiteral("Disc size:"), cbSize);
    seChapters = new QSpinBox(this);
    seChapters->setObjectName(QStringLiteral("seChapters"));
    seChapters->setRange(1, 99);
    seChapters->setValue(5);
    seChapters->setSuffix(QStringLiteral(" min"));
    form->addRow(QStringLiteral("Chapters every:"), seChapters);
    chMenu = new QCheckBox(QStringLiteral("Title menu"), this);
    chMenu->setObjectName(QStringLiteral("chMenu"));
    chMenu->setChecked(true);
    form->addRow(QString(), chMenu);
    auto *imageRow = new QHBoxLayout;
    edImage = new QLineEdit(this);
    edImage->setObjectName(QStringLiteral("edImage"));
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    imageRow->addWidget(edImage);
    imageRow->addWidget(btnBrowse);
    form->addRow(QStringLiteral("Image file:"), imageRow);
    auto *fillRow = new QHBoxLayout;
    pbFill = new QProgressBar(this);
    pbFill->setObjectName(QStringLiteral("pbFill"));
    // Steps of a tenth of a percent: a share of 0.873 is shown as 873.
    pbFill->setRange(0, 1000);
    btnFit = new QPushButton(QStringLiteral("&Fit"), this);
    btnFit->setObjectName(QStringLiteral("btnFit"));
    btnFit->setToolTip(QStringLiteral("Set the picture rate of the waiting titles so that they fill the disc"));
    fillRow->addWidget(pbFill, 1);
    fillRow->addWidget(btnFit);
    form->addRow(QStringLiteral("Filled:"), fillRow);
    auto *queuedRow = new QHBoxLayout;
    // One line, cut with an ellipsis; the whole text in its tooltip.
    lQueued = new ElidedLabel(this);
    lQueued->setObjectName(QStringLiteral("lQueued"));
    lQueued->setMinimumWidth(120);
    btnRemoveQueued = new QPushButton(QStringLiteral("&Remove"), this);
    btnRemoveQueued->setObjectName(QStringLiteral("btnRemoveQueued"));
    btnRemoveQueued->setToolTip(QStringLiteral("Take the queued disc out of the queue; its tasks stay"));
    queuedRow->addWidget(lQueued, 1);
    queuedRow->addWidget(btnRemoveQueued);
    form->addRow(QStringLiteral("Queued:"), queuedRow);
    auto *previewRow = new QHBoxLayout;
    lPreview = new QLabel(this);
    lPreview->setObjectName(QStringLiteral("lPreview"));
    lPreview->setFixedSize(320, 240);
    lPreview->setAlignment(Qt::AlignCenter);
    lPreview->setStyleSheet(QStringLiteral("background: black; color: gray"));
    lPreview->setText(QStringLiteral("The menu's first page"));
    btnPreview = new QPushButton(QStringLiteral("Pre&view"), this);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnPreview->setToolTip(QStringLiteral("Draw the menu's first page as the TV will show it, with a picture of each title"));
    previewRow->addWidget(lPreview);
    previewRow->addWidget(btnPreview, 0, Qt::AlignTop);
    previewRow->addStretch();
    form->addRow(QStringLiteral("Menu:"), previewRow);

    auto *buttons = new QDialogButtonBox(this);
    btnMake = buttons->addButton(QStringLiteral("&Make Image"), QDialogButtonBox::ActionRole);
    btnMake->setObjectName(QStringLiteral("btnMake"));
    btnMake->setToolTip(QStringLiteral("Make the image now; when titles are still to be converted, queue it to be made after them"));
    btnClose = buttons->addButton(QDialogButtonBox::Close);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The target decides which tasks qualify, which sizes are offered and which buttons apply, so
    // everything is rebuilt, not just the bar.
    connect(cbTarget, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(lbTasks, &QListWidget::itemChanged, this, [this] { showFill(); });
    connect(cbSize, &QComboBox::currentTextChanged, this, [this] { showFill(); });
    // The menu takes part in the measure, and names can be typed only while there is a menu, so
    // both are brought up to date.
    connect(chMenu, &QCheckBox::toggled, this, [this] {
        showFill();
        showName();
    });
    connect(lbTasks, &QListWidget::currentRowChanged, this, [this] { showName(); });
    // textEdited comes from the user's typing but not from setText(), so showName() can load the
    // box without writing back into an item. simplified() turns "  My   Film " into "My Film" and
    // blanks alone into an empty text, which counts as no name.
    connect(edName, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (QListWidgetItem *item = lbTasks->currentItem())
            item->setData(NameRole, text.simplified());
    });
    connect(btnFit, &QPushButton::clicked, this, &TFormDisc::fitClick);
    connect(btnMake, &QPushButton::clicked, this, &TFormDisc::makeClick);
    connect(btnPreview, &QPushButton::clicked, this, &TFormDisc::previewClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // A disc that is being made is not taken out. showQueued() runs either way, so the line and
    // the button catch up if the queue has moved on since they were last set.
    connect(btnRemoveQueued, &QPushButton::clicked, this, [this] {
        if (m_queue && !m_queue->authoring())
            m_queue->remove();
        showQueued();
    });
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const bool dvd = cbTarget->currentIndex() == 0;
        const QString name = Platform::instance().saveFileName(
            this, QStringLiteral("Image File"), dvd ? QStringLiteral("DVD image (*.iso)") : QStringLiteral("CD image (*.cue)"), edImage->text());
        if (!name.isEmpty())
            edImage->setText(name);
    });
    refresh();
}

// Rebuilds the list from the table for the chosen target, then the size choices and whatever else
// depends on the target. The items are new, so ticks start from the tasks' status and names start
// empty.
void TFormDisc::refresh()
{
    const DiscTarget target = *DiscTargetFromName(cbTarget->currentText());
    // Without the block, each tick and row number set below would measure the disc from a
    // half-filled list. The calls at the end do that work once.
    const QSignalBlocker block(lbTasks);
    lbTasks->clear();
    for (int row = 0; row < m_table.rowCount(); ++row) {
        const TTaskInfo *t = m_table.record(row);
        if (!DiscTaskFor(t, target))
            continue;
        // The number shown counts from 1 while the stored row counts from 0: the task in row 2
        // reads "3. ...". The last item's Dest speaks for the whole task.
        auto *item = new QListWidgetItem(QStringLiteral("%1. %2 (%3)").arg(row + 1).arg(t->Items.back()->Dest, m_table.status(row)), lbTasks);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Failed and stopped tasks are listed too but start unticked; the user can still tick
        // them.
        item->setCheckState(m_table.status(row) == Status::Failed || m_table.status(row) == Status::Stopped ? Qt::Unchecked : Qt::Checked);
        item->setData(Qt::UserRole, row);
    }
    // Clearing and refilling the box changes its text, which would call showFill() in between,
    // once with no size to read.
    const QSignalBlocker blockSize(cbSize);
    cbSize->clear();
    // The first entry added to the empty box becomes the current one, so DVD-5 and CD80 are the
    // default sizes.
    if (target == DiscTarget::Dvd)
        cbSize->addItems({QStringLiteral("DVD-5"), QStringLiteral("DVD-9")});
    else
        cbSize->addItems({QStringLiteral("CD80"), QStringLiteral("CD74")});
    // The box keeps its tick while disabled, so plan() has to test the target as well as the box.
    chMenu->setEnabled(target == DiscTarget::Dvd);
    btnPreview->setEnabled(target == DiscTarget::Dvd);
    // The picture rate of a VCD is fixed by its standard, which leaves Fit nothing to set.
    btnFit->setEnabled(target != DiscTarget::Vcd);
    showFill();
    showName();
    showQueued();
}

// Loads the name box from the current row. When no name applies, the box is emptied and disabled,
// but the name stays in its item and comes back once the menu is ticked again. The placeholder
// shows the name the title gets if none is typed.
void TFormDisc::showName()
{
    // A Split's clips keep their numbered names; only a task of one title is named here.
    const QListWidgetItem *item = lbTasks->currentItem();
    const TTaskInfo *t = item ? m_table.record(item->data(Qt::UserRole).toInt()) : nullptr;
    const bool named = t && t->Task != TaskSplit && cbTarget->currentIndex() == 0 && chMenu->isChecked();
    edName->setEnabled(named);
    edName->setText(named ? item->data(NameRole).toString() : QString());
    edName->setPlaceholderText(named ? DiscAuthor::TitleName(t->Items.front()->Source) : QString());
}

// An empty result covers a row that does not exist, a Split task and a task without a typed name.
// Callers need not tell them apart: in each case they give no name.
QString TFormDisc::titleName(int i) const
{
    const QListWidgetItem *item = lbTasks->item(i);
    const TTaskInfo *t = item ? m_table.record(item->data(Qt::UserRole).toInt()) : nullptr;
    return t && t->Task != TaskSplit ? item->data(NameRole).toString() : QString();
}

// Works without a queue as well: each use tests m_queue first. Remove is enabled only for a disc
// that is waiting and not yet being made.
void TFormDisc::showQueued()
{
    lQueued->setText(m_queue ? m_queue->summary() : QStringLiteral("No disc is queued."));
    lQueued->setToolTip(lQueued->text());
    btnRemoveQueued->setEnabled(m_queue && m_queue->disc() && !m_queue->authoring());
}

// Returns no plan when the size cannot be read or nothing is ticked, with the reason in why. A
// returned plan therefore holds at least one task, which chosenJob() needs for its tasks.front().
std::optional<DiscPlan> TFormDisc::plan(QString *why) const
{
    DiscPlan p;
    p.target = *DiscTargetFromName(cbTarget->currentText());
    const std::optional<DiscCapacity> c = ParseDiscCapacity(cbSize->currentText(), p.target, why);
    if (!c)
        return std::nullopt;
    p.capacity = *c;
    p.menu = p.target == DiscTarget::Dvd && chMenu->isChecked();
    // Tasks are taken in list order. chosenJob() and makeClick() walk the ticked rows the same
    // way, so the n-th ticked row there is the n-th task here.
    for (int i = 0; i < lbTasks->count(); ++i)
        if (lbTasks->item(i)->checkState() == Qt::Checked)
            p.tasks.push_back(m_table.record(lbTasks->item(i)->data(Qt::UserRole).toInt()));
    if (p.tasks.empty()) {
        if (why)
            *why = QStringLiteral("Tick the titles that go on the disc.");
        return std::nullopt;
    }
    return p;
}

// Measures the ticked tasks against the disc. With no plan, the bar shows the reason as its text.
// Make Image depends on there being a plan, not on whether it fits.
void TFormDisc::showFill()
{
    QString why;
    const std::optional<DiscPlan> p = plan(&why);
    btnMake->setEnabled(p.has_value());
    if (!p) {
        pbFill->setValue(0);
        pbFill->setFormat(why);
        return;
    }
    std::vector<DiscFitTask> tasks;
    for (const TTaskInfo *t : p->tasks)
        tasks.push_back(DiscTaskOf(m_table, t));
    const DiscFitResult r = DiscFit(p->target, p->capacity, p->menu).measure(tasks);
    // The bar stops at its end while the text gives the real share: 1.084 sets the bar to 1000 but
    // reads "108.4 %".
    pbFill->setValue(int(std::min(1.0, r.share) * 1000));
    // The bar holds one short line; why it does not fit is in its tooltip.
    pbFill->setFormat(r.fits ? QStringLiteral("%1 % of %2").arg(r.share * 100, 0, 'f', 1).arg(p->capacity.name)
                             : QStringLiteral("%1 % of %2: does not fit").arg(r.share * 100, 0, 'f', 1).arg(p->capacity.name));
    pbFill->setToolTip(r.problem);
}

// DiscFit first works out on a separate list whether the tasks can be made to fit; RefitWaiting()
// gets the table only if they can. Otherwise the user sees the reason and the table is not
// touched.
void TFormDisc::fitClick()
{
    QString why;
    const std::optional<DiscPlan> p = plan(&why);
    if (!p) {
        Platform::instance().hint(this, why);
        return;
    }
    std::vector<DiscFitTask> tasks;
    for (const TTaskInfo *t : p->tasks)
        tasks.push_back(DiscTaskOf(m_table, t));
    const DiscFitResult r = DiscFit(p->target, p->capacity, p->menu).fit(tasks);
    if (!r.fits) {
        Platform::instance().hint(this, r.problem);
        return;
    }
    RefitWaiting(m_table, *p);
    // Kept for appliedPlan() and for makeClick(), which tells the queue whether the disc it gets
    // was fitted. showFill() then measures the tasks with their new settings.
    m_applied = p;
    showFill();
}

// Expands a plan into a job: a task may give several titles, and they follow one another in task
// order. The plan must come from the present ticks, since the names are read from the list again.
DiscJob TFormDisc::chosenJob(const DiscPlan &plan) const
{
    const DiscPlan *p = &plan;
    DiscJob job;
    job.target = p->target;
    // An empty or blank box gives an empty path; a relative name is made absolute against the
    // working folder.
    job.image = edImage->text().trimmed().isEmpty() ? QString() : QFileInfo(edImage->text().trimmed()).absoluteFilePath();
    job.chapterMinutes = seChapters->value();
    job.menu = p->menu;
    job.capacity = p->capacity;
    // The first ticked task decides the TV standard for the whole disc; any text other than "PAL"
    // counts as not PAL.
    job.pal = p->tasks.front()->TV == QLatin1String("PAL");
    // The names given, in the order of the ticked tasks.
    QStringList names;
    // A row without a name adds an empty string instead of being passed over, which keeps names in
    // step with p->tasks. With rows 0 and 2 ticked, row 2's name is at index 1, beside its task.
    for (int i = 0; i < lbTasks->count(); ++i)
        if (lbTasks->item(i)->checkState() == Qt::Checked)
            names << (p->menu ? titleName(i) : QString());
    for (size_t i = 0; i < p->tasks.size(); ++i) {
        const TTaskInfo *t = p->tasks[i];
        for (DiscTitle &title : DiscTitlesWithStreams(*t, p->target)) {
            // A given name replaces the label of each title of the task; without one, the label
            // that DiscTitlesWithStreams() set stays.
            if (!names.value(qsizetype(i)).isEmpty())
                title.label = names.value(qsizetype(i));
            job.titles.push_back(std::move(title));
        }
    }
    return job;
}

// Draws page 1 of the menu without making a disc. Override cursors are stacked, so each path after
// setOverrideCursor() has to reach restoreOverrideCursor(); an early return added in between would
// leave the wait cursor on.
void TFormDisc::previewClick()
{
    QString why;
    const std::optional<DiscPlan> p = plan(&why);
    if (!p || !p->menu) {
        Platform::instance().hint(this, p ? QStringLiteral("This disc has no title menu.") : why);
        return;
    }
    const DiscJob job = chosenJob(*p);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Pictures for the first page's titles, decoded from their sources; the list shows them too.
    const int onPage = std::min<int>(DiscAuthor::MenuPageSize(DiscAuthor::WideMenu(job)), int(job.titles.size()));
    // One entry for each title, but only those on the first page are decoded; the rest stay null
    // images.
    std::vector<QImage> thumbs(job.titles.size());
    QStringList names;
    for (size_t i = 0; i < job.titles.size(); ++i) {
        const DiscTitle &t = job.titles[i];
        if (int(i) < onPage)
            thumbs[i] = DiscAuthor::TitlePicture(t, job);
        names << (t.label.isEmpty() ? DiscAuthor::TitleName(t.picture.isEmpty() ? t.file : t.picture) : t.label);
    }
    // Counts titles, not rows. If the first ticked task has 3 titles and the page holds more, its
    // row gets picture 0 and the next ticked row picture 3. The limit onPage also keeps the index
    // inside thumbs.
    int title = 0;
    for (int i = 0; i < lbTasks->count() && title < onPage; ++i) {
        QListWidgetItem *item = lbTasks->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        if (!thumbs[size_t(title)].isNull())
            item->setIcon(QIcon(QPixmap::fromImage(thumbs[size_t(title)])));
        const TTaskInfo *t = m_table.record(item->data(Qt::UserRole).toInt());
        // This count has to match the number of titles chosenJob() added for the task, or later
        // rows would get another task's picture.
        title += t ? int(DiscTitlesOf(*t, job.target).size()) : 1;
    }
    const QImage stored = DiscAuthor::MenuPagePicture(job, 1, thumbs, names);
    // Stored 720 wide; the TV shows it in its own shape.
    const int shownWidth = stored.height() * (DiscAuthor::WideMenu(job) ? 16 : 4) / (DiscAuthor::WideMenu(job) ? 9 : 3);
    // Only the width changes here, to give the picture its TV shape: 576 lines become 1024 wide at
    // 16:9 and 768 at 4:3. The next step shrinks it to the label with that shape kept.
    const QImage shown = stored.scaled(shownWidth, stored.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    lPreview->setPixmap(QPixmap::fromImage(shown.scaled(lPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    QApplication::restoreOverrideCursor();
}

// Takes one of two ways: if a ticked task has no finished output, the disc is queued and nothing
// is made here; otherwise DiscAuthor makes the image while the dialog waits.
void TFormDisc::makeClick()
{
    QString why;
    const std::optional<DiscPlan> p = plan(&why);
    if (!p) {
        Platform::instance().hint(this, why);
        return;
    }
    DiscJob job = chosenJob(*p);
    QStringList notYet;
    // A negative realBytes means the output is not there yet. One such task is enough to send the
    // whole disc to the queue.
    for (const TTaskInfo *t : p->tasks)
        if (DiscTaskOf(m_table, t).realBytes < 0)
            notYet << DiscTaskOf(m_table, t).name;
    if (!notYet.isEmpty()) {
        if (!m_queue) {
            Platform::instance().hint(this, QStringLiteral("%1 is not converted yet: run the queue first, then make the image.").arg(notYet.front()));
            return;
        }
        // The image's name is checked now, not when the queue reaches it.
        DiscJob named = job;
        // The real titles have no files to check yet. The running program's own file certainly
        // exists, so a job with that one title lets JobProblem() judge the image name and the
        // other settings.
        named.titles = {{QCoreApplication::applicationFilePath(), QString(), 1, false}};
        if (const QString problem = DiscAuthor::JobProblem(named); !problem.isEmpty()) {
            Platform::instance().hint(this, problem);
            return;
        }
        if (m_queue->authoring()) {
            Platform::instance().hint(this, QStringLiteral("A disc is being made: wait until it is done."));
            return;
        }
        // The queue holds one disc, so a waiting one is replaced only after the user agrees.
        if (m_queue->disc() && !Platform::instance().confirm(this, QStringLiteral("%1\n\nQueue this disc instead?").arg(m_queue->summary())))
            return;
        QueuedDisc d;
        d.target = p->target;
        d.pal = job.pal;
        d.capacity = p->capacity.name;
        d.chapterMinutes = job.chapterMinutes;
        d.menu = p->menu;
        d.image = job.image;
        // True only if the last Fit was for this target and the same tasks in the same order;
        // ticking another title afterwards makes it false.
        d.fitted = m_applied.has_value() && m_applied->tasks == p->tasks && m_applied->target == p->target;
        // Each ticked row gives an entry, named or not, so that the entries line up with p->tasks,
        // which is passed beside them.
        for (int i = 0; i < lbTasks->count(); ++i) {
            if (lbTasks->item(i)->checkState() != Qt::Checked)
                continue;
            const QString name = p->menu ? titleName(i) : QString();
            QueuedDiscTask entry;
            if (!name.isEmpty())
                entry.names = QStringList{name};
            d.tasks << entry;
        }
        m_queue->set(d, p->tasks); // its record of each task is taken from the tasks
        showQueued();
        Platform::instance().hint(this, QStringLiteral("%1 is queued: it is made when the queue has converted %2.")
                                            .arg(QFileInfo(job.image).fileName(), notYet.size() == 1 ? notYet.front() : QStringLiteral("its %1 titles").arg(notYet.size())));
        return;
    }
    // Here the outputs exist, so the job is checked with its real titles, before the progress
    // window opens.
    if (const QString problem = DiscAuthor::JobProblem(job); !problem.isEmpty()) {
        Platform::instance().hint(this, problem);
        return;
    }
    DiscAuthor author;
    QProgressDialog progress(QStringLiteral("Making %1...").arg(QFileInfo(job.image).fileName()), QStringLiteral("Abort"), 0, 100, this);
    progress.setObjectName(QStringLiteral("FormDiscProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // setValue() on a modal progress dialog processes events, so a click on Abort can reach
    // abort() while run() is still busy in this thread.
    connect(&progress, &QProgressDialog::canceled, &author, &DiscAuthor::abort);
    author.onProgress = [&progress](const QString &step, int percent) {
        progress.setLabelText(step);
        progress.setValue(percent);
    };
    const bool made = author.run(job);
    // Hides the progress window before the closing message comes up.
    progress.reset();
    if (!made) {
        Platform::instance().showError(this, author.error());
        return;
    }
    Platform::instance().hint(this, QStringLiteral("%1 is made.").arg(job.image));
}
