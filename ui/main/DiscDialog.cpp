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
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

double taskSeconds(const TTaskInfo &t)
{
    return t.Duration * 86400.0;
}

QString taskName(const TTaskInfo *t)
{
    return t && !t->Items.empty() ? QFileInfo(t->Items.front()->Dest).fileName() : QStringLiteral("a task");
}

} // namespace

bool DiscTaskFor(const TTaskInfo *t, DiscTarget target)
{
    return t && (t->Task == TaskConvert || t->Task == TaskJoin || t->Task == TaskSplit) && !t->Items.empty()
           && DiscTargetFromName(t->ConvertTo) == target;
}

QStringList DiscOutputsOf(const TTaskInfo &task)
{
    if (task.Task != TaskSplit)
        return {task.Items.back()->Dest};
    QStringList outputs;
    for (const auto &item : task.Items)
        outputs << item->Dest;
    return outputs;
}

std::vector<DiscTitle> DiscTitlesOf(const TTaskInfo &task, DiscTarget target)
{
    const int32_t aspect = AspectRatioCode(task);
    const bool wide = target != DiscTarget::Vcd && (aspect == MCL_ASPECT_16_9 || aspect == MCL_ASPECT_221_1);
    std::vector<DiscTitle> titles;
    if (task.Task != TaskSplit) {
        const QString dest = task.Items.back()->Dest;
        titles.push_back({dest, QFileInfo(dest).completeBaseName(), taskSeconds(task), wide});
        return titles;
    }
    for (const auto &item : task.Items)
        titles.push_back({item->Dest, QFileInfo(item->Dest).completeBaseName(), double(item->ToTime - item->FromTime), wide});
    return titles;
}

DiscFitTask DiscTaskOf(const TaskTable &table, const TTaskInfo *task)
{
    DiscFitTask f;
    f.name = taskName(task);
    f.seconds = taskSeconds(*task);
    f.rate = task->VideoBitRate;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.record(row) != task || table.status(row) != Status::Completed)
            continue;
        int64_t bytes = 0;
        for (const QString &out : DiscOutputsOf(*task)) {
            if (!QFileInfo(out).isFile()) {
                bytes = -1;
                break;
            }
            bytes += QFileInfo(out).size();
        }
        f.realBytes = bytes;
    }
    return f;
}

bool RefitWaiting(TaskTable &table, const DiscPlan &plan)
{
    if (plan.target == DiscTarget::Vcd)
        return false;
    std::vector<DiscFitTask> tasks;
    for (const TTaskInfo *t : plan.tasks)
        tasks.push_back(DiscTaskOf(table, t));
    // After those of the plan's tasks, so that indexes match: the fit does not mind the order.
    tasks.insert(tasks.end(), plan.finished.begin(), plan.finished.end());
    DiscFit(plan.target, plan.capacity, plan.menu).fit(tasks);
    bool changed = false;
    for (size_t i = 0; i < tasks.size(); ++i) {
        for (int row = 0; row < table.rowCount(); ++row) {
            TTaskInfo *t = table.record(row);
            if (t != plan.tasks[i] || table.status(row) != Status::Waiting || t->VideoBitRate == tasks[i].rate)
                continue;
            t->VideoBitRate = tasks[i].rate;
            changed = true;
        }
    }
    return changed;
}

// ---- the queued disc

DiscQueue::DiscQueue(TaskTable &table, QString path) : m_table(table), m_path(std::move(path)) {}

int DiscQueue::rowOf(const TTaskInfo *task) const
{
    for (int row = 0; row < m_table.rowCount(); ++row)
        if (m_table.record(row) == task)
            return row;
    return -1;
}

void DiscQueue::load()
{
    m_loaded = true;
    std::optional<QueuedDisc> d = LoadQueuedDisc(m_path);
    if (!d)
        return;
    // The tasks are found by their outputs. One converted before is kept by its files; one
    // still to convert that left the queue makes the disc stale.
    std::vector<const TTaskInfo *> tasks;
    for (const QueuedDiscTask &entry : d->tasks) {
        const TTaskInfo *found = nullptr;
        for (int row = 0; row < m_table.rowCount() && !found; ++row) {
            const TTaskInfo *t = m_table.record(row);
            if (DiscTaskFor(t, d->target) && DiscOutputsOf(*t) == entry.outputs)
                found = t;
        }
        if (!found && !entry.done)
            return;
        tasks.push_back(found);
    }
    m_disc = std::move(d);
    m_tasks = std::move(tasks);
    m_written = QueuedDiscText(*m_disc);
}

void DiscQueue::refresh()
{
    if (!m_disc)
        return;
    for (size_t i = 0; i < m_tasks.size() && i < size_t(m_disc->tasks.size()); ++i) {
        const TTaskInfo *t = m_tasks[i];
        const int row = rowOf(t);
        if (!t || row < 0)
            continue; // its record as it was last seen
        QueuedDiscTask &entry = m_disc->tasks[qsizetype(i)];
        entry.outputs.clear();
        entry.seconds.clear();
        for (const DiscTitle &title : DiscTitlesOf(*t, m_disc->target)) {
            entry.outputs << title.file;
            entry.seconds << title.seconds;
            entry.wide = title.wide;
        }
        entry.done = m_table.status(row) == Status::Completed;
    }
}

bool DiscQueue::finished(size_t i) const
{
    const int row = rowOf(m_tasks[i]);
    if (m_tasks[i] && row >= 0)
        return m_table.status(row) == Status::Completed;
    return m_disc->tasks[qsizetype(i)].done;
}

void DiscQueue::save()
{
    if (!m_loaded)
        return;
    // Outputs may have been renamed, and tasks finished, since.
    refresh();
    const QByteArray text = m_disc ? QueuedDiscText(*m_disc) : QByteArray();
    if (text == m_written)
        return;
    // Not written now: tried again at the next change, as the file holds nothing else.
    if (SaveQueuedDisc(m_disc, m_path))
        m_written = text;
}

void DiscQueue::set(QueuedDisc disc, std::vector<const TTaskInfo *> tasks)
{
    m_loaded = true;
    m_disc = std::move(disc);
    m_tasks = std::move(tasks);
    while (m_disc->tasks.size() < qsizetype(m_tasks.size()))
        m_disc->tasks << QueuedDiscTask();
    save();
}

void DiscQueue::remove()
{
    m_loaded = true;
    m_disc.reset();
    m_tasks.clear();
    save();
}

std::optional<DiscPlan> DiscQueue::fitPlan() const
{
    // Once topped up, the titles made again keep the rates predicted from their own sizes.
    if (!m_disc || !m_disc->fitted || m_disc->toppedUp)
        return std::nullopt;
    const std::optional<DiscCapacity> c = ParseDiscCapacity(m_disc->capacity, m_disc->target, nullptr);
    if (!c)
        return std::nullopt;
    DiscPlan plan{m_disc->target, *c, m_disc->menu, {}, {}};
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i] && rowOf(m_tasks[i]) >= 0) {
            plan.tasks.push_back(m_tasks[i]);
            continue;
        }
        const QueuedDiscTask &entry = m_disc->tasks[qsizetype(i)];
        DiscFitTask f{QFileInfo(entry.outputs.value(0)).fileName(), 0, 0, 0};
        for (int k = 0; k < entry.outputs.size(); ++k) {
            f.seconds += entry.seconds.value(k);
            f.realBytes += QFileInfo(entry.outputs[k]).size();
        }
        plan.finished.push_back(f);
    }
    return plan;
}

QString DiscQueue::waitingFor() const
{
    int count = 0;
    for (const TTaskInfo *t : m_tasks) {
        const int row = rowOf(t);
        count += t && row >= 0 && (m_table.status(row) == Status::Waiting || m_table.status(row) == Status::Running);
    }
    return count == 0 ? QString() : count == 1 ? QStringLiteral("1 conversion") : QStringLiteral("%1 conversions").arg(count);
}

QString DiscQueue::blockedBy() const
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const TTaskInfo *t = m_tasks[i];
        const int row = rowOf(t);
        if (finished(i))
            continue;
        if (!t || row < 0)
            return QStringLiteral("its title %1 is no longer in the queue").arg(taskName(t));
        if (!DiscTaskFor(t, m_disc->target))
            return QStringLiteral("%1 is no longer made for a %2").arg(taskName(t), DiscTargetName(m_disc->target));
        if (m_table.status(row) == Status::Failed)
            return QStringLiteral("the conversion of %1 failed").arg(taskName(t));
        if (m_table.status(row) == Status::Stopped)
            return QStringLiteral("the conversion of %1 was stopped").arg(taskName(t));
    }
    return QString();
}

QString DiscQueue::summary() const
{
    if (!m_disc)
        return QStringLiteral("No disc is queued.");
    const size_t titles = job().titles.size();
    const QString what = QStringLiteral("%1 (%2, %3 %4)")
                             .arg(QFileInfo(m_disc->image).fileName(), DiscTargetName(m_disc->target))
                             .arg(titles)
                             .arg(titles == 1 ? QStringLiteral("title") : QStringLiteral("titles"));
    if (!m_disc->failure.isEmpty())
        return QStringLiteral("%1 failed; Make Image queues it again. %2").arg(what, m_disc->failure);
    if (const QString blocked = blockedBy(); !blocked.isEmpty())
        return QStringLiteral("%1 cannot be made: %2.").arg(what, blocked);
    if (const QString waiting = waitingFor(); !waiting.isEmpty())
        return QStringLiteral("%1 waits for %2.").arg(what, waiting);
    return QStringLiteral("%1 is made when the queue runs.").arg(what);
}

DiscJob DiscQueue::job() const
{
    DiscJob job;
    if (!m_disc)
        return job;
    job.target = m_disc->target;
    job.pal = m_disc->pal;
    job.image = m_disc->image;
    job.chapterMinutes = m_disc->chapterMinutes;
    job.menu = m_disc->target == DiscTarget::Dvd && m_disc->menu;
    job.capacity = ParseDiscCapacity(m_disc->capacity, m_disc->target, nullptr);
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i] && rowOf(m_tasks[i]) >= 0) {
            for (DiscTitle &title : DiscTitlesOf(*m_tasks[i], m_disc->target))
                job.titles.push_back(std::move(title));
            continue;
        }
        const QueuedDiscTask &entry = m_disc->tasks[qsizetype(i)];
        for (int k = 0; k < entry.outputs.size(); ++k)
            job.titles.push_back({entry.outputs[k], QFileInfo(entry.outputs[k]).completeBaseName(), entry.seconds.value(k), entry.wide});
    }
    return job;
}

void DiscQueue::runDue(RunnerView &view, const ConvertState &state)
{
    if (!m_disc || m_author || state.AbortQueue)
        return;
    const QString image = QFileInfo(m_disc->image).fileName();
    // Said before every task and after the last, so it is what the status line shows when
    // the run ends. A disc that failed is not tried again until it is queued again.
    if (!m_disc->failure.isEmpty()) {
        view.showText(ProgressText::Status, m_disc->failure);
        view.showFailureText(m_disc->failure);
        return;
    }
    if (const QString blocked = blockedBy(); !blocked.isEmpty()) {
        const QString text = QStringLiteral("Disc %1 not made: %2.").arg(image, blocked);
        view.showText(ProgressText::Status, text);
        view.showFailureText(text);
        return;
    }
    if (!waitingFor().isEmpty())
        return;
    if (topUp()) {
        // The runner converts them next, then comes back here.
        view.showText(ProgressText::Status, QStringLiteral("Disc %1: titles made again to fill it.").arg(image));
        return;
    }

    DiscAuthor author;
    m_author = &author;
    view.showText(ProgressText::FileName, m_disc->image);
    view.showText(ProgressText::Status, QStringLiteral("Making the disc..."));
    for (ProgressText t : {ProgressText::Process, ProgressText::UseTime, ProgressText::LeftTime, ProgressText::Frames})
        view.showText(t, QStringLiteral("-"));
    view.showPercent(0);
    author.onProgress = [&view](const QString &step, int percent) {
        view.showText(ProgressText::Status, QStringLiteral("Making the disc: %1").arg(step));
        view.showText(ProgressText::Process, QString::number(percent) + QLatin1Char('%'));
        view.showPercent(percent);
    };
    const bool made = author.run(job());
    m_author = nullptr;
    if (made) {
        view.showText(ProgressText::Status, QStringLiteral("Disc made: %1").arg(m_disc->image));
        remove();
        return;
    }
    // Aborted: still queued, made at the next run. Failed: kept with its reason until queued again.
    if (!author.aborted())
        m_disc->failure = author.error();
    view.showText(ProgressText::Status, author.error());
    view.showFailureText(author.error());
    save();
}

bool DiscQueue::topUp()
{
    const std::optional<DiscPlan> plan = fitPlan();
    if (!plan || plan->target == DiscTarget::Vcd)
        return false;
    std::vector<DiscFitTask> tasks;
    for (const TTaskInfo *t : plan->tasks)
        tasks.push_back(DiscTaskOf(m_table, t));
    tasks.insert(tasks.end(), plan->finished.begin(), plan->finished.end());
    const std::vector<size_t> redo = DiscFit(plan->target, plan->capacity, plan->menu).topUp(tasks);
    // Only tasks of the queue can be made again; the others are only counted.
    bool again = false;
    for (size_t i : redo) {
        if (i >= plan->tasks.size())
            continue;
        const int row = rowOf(plan->tasks[i]);
        m_table.record(row)->VideoBitRate = tasks[i].rate;
        m_table.setStatus(row, Status::Waiting);
        again = true;
    }
    m_disc->toppedUp = true;
    save();
    return again;
}

void DiscQueue::abort()
{
    if (m_author)
        m_author->abort();
}

TFormDisc::TFormDisc(TaskTable &table, QWidget *owner, DiscQueue *queue) : QDialog(owner), m_table(table), m_queue(queue)
{
    setObjectName(QStringLiteral("FormDisc"));
    setWindowTitle(QStringLiteral("Make Disc"));
    auto *form = new QFormLayout;
    cbTarget = new QComboBox(this);
    cbTarget->setObjectName(QStringLiteral("cbTarget"));
    cbTarget->addItems({QStringLiteral("DVD"), QStringLiteral("VCD"), QStringLiteral("SVCD")});
    form->addRow(QStringLiteral("Disc:"), cbTarget);
    lbTasks = new QListWidget(this);
    lbTasks->setObjectName(QStringLiteral("lbTasks"));
    form->addRow(QStringLiteral("Titles:"), lbTasks);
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

    auto *buttons = new QDialogButtonBox(this);
    btnMake = buttons->addButton(QStringLiteral("&Make Image"), QDialogButtonBox::ActionRole);
    btnMake->setObjectName(QStringLiteral("btnMake"));
    btnMake->setToolTip(QStringLiteral("Make the image now; when titles are still to be converted, queue it to be made after them"));
    btnClose = buttons->addButton(QDialogButtonBox::Close);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(cbTarget, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(lbTasks, &QListWidget::itemChanged, this, [this] { showFill(); });
    connect(cbSize, &QComboBox::currentTextChanged, this, [this] { showFill(); });
    connect(chMenu, &QCheckBox::toggled, this, [this] { showFill(); });
    connect(btnFit, &QPushButton::clicked, this, &TFormDisc::fitClick);
    connect(btnMake, &QPushButton::clicked, this, &TFormDisc::makeClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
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

void TFormDisc::refresh()
{
    const DiscTarget target = *DiscTargetFromName(cbTarget->currentText());
    const QSignalBlocker block(lbTasks);
    lbTasks->clear();
    for (int row = 0; row < m_table.rowCount(); ++row) {
        const TTaskInfo *t = m_table.record(row);
        if (!DiscTaskFor(t, target))
            continue;
        auto *item = new QListWidgetItem(QStringLiteral("%1. %2 (%3)").arg(row + 1).arg(t->Items.back()->Dest, m_table.status(row)), lbTasks);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_table.status(row) == Status::Failed || m_table.status(row) == Status::Stopped ? Qt::Unchecked : Qt::Checked);
        item->setData(Qt::UserRole, row);
    }
    const QSignalBlocker blockSize(cbSize);
    cbSize->clear();
    if (target == DiscTarget::Dvd)
        cbSize->addItems({QStringLiteral("DVD-5"), QStringLiteral("DVD-9")});
    else
        cbSize->addItems({QStringLiteral("CD80"), QStringLiteral("CD74")});
    chMenu->setEnabled(target == DiscTarget::Dvd);
    btnFit->setEnabled(target != DiscTarget::Vcd);
    showFill();
    showQueued();
}

void TFormDisc::showQueued()
{
    lQueued->setText(m_queue ? m_queue->summary() : QStringLiteral("No disc is queued."));
    lQueued->setToolTip(lQueued->text());
    btnRemoveQueued->setEnabled(m_queue && m_queue->disc() && !m_queue->authoring());
}

std::optional<DiscPlan> TFormDisc::plan(QString *why) const
{
    DiscPlan p;
    p.target = *DiscTargetFromName(cbTarget->currentText());
    const std::optional<DiscCapacity> c = ParseDiscCapacity(cbSize->currentText(), p.target, why);
    if (!c)
        return std::nullopt;
    p.capacity = *c;
    p.menu = p.target == DiscTarget::Dvd && chMenu->isChecked();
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
    pbFill->setValue(int(std::min(1.0, r.share) * 1000));
    // The bar holds one short line; why it does not fit is in its tooltip.
    pbFill->setFormat(r.fits ? QStringLiteral("%1 % of %2").arg(r.share * 100, 0, 'f', 1).arg(p->capacity.name)
                             : QStringLiteral("%1 % of %2: does not fit").arg(r.share * 100, 0, 'f', 1).arg(p->capacity.name));
    pbFill->setToolTip(r.problem);
}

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
    m_applied = p;
    showFill();
}

void TFormDisc::makeClick()
{
    QString why;
    const std::optional<DiscPlan> p = plan(&why);
    if (!p) {
        Platform::instance().hint(this, why);
        return;
    }
    DiscJob job;
    job.target = p->target;
    job.image = edImage->text().trimmed().isEmpty() ? QString() : QFileInfo(edImage->text().trimmed()).absoluteFilePath();
    job.chapterMinutes = seChapters->value();
    job.menu = p->menu;
    job.capacity = p->capacity;
    job.pal = p->tasks.front()->TV == QLatin1String("PAL");
    QStringList notYet;
    for (const TTaskInfo *t : p->tasks) {
        if (DiscTaskOf(m_table, t).realBytes < 0)
            notYet << DiscTaskOf(m_table, t).name;
        for (DiscTitle &title : DiscTitlesOf(*t, p->target))
            job.titles.push_back(std::move(title));
    }
    if (!notYet.isEmpty()) {
        if (!m_queue) {
            Platform::instance().hint(this, QStringLiteral("%1 is not converted yet: run the queue first, then make the image.").arg(notYet.front()));
            return;
        }
        // The image's name is checked now, not when the queue reaches it.
        DiscJob named = job;
        named.titles = {{QCoreApplication::applicationFilePath(), QString(), 1, false}};
        if (const QString problem = DiscAuthor::JobProblem(named); !problem.isEmpty()) {
            Platform::instance().hint(this, problem);
            return;
        }
        if (m_queue->authoring()) {
            Platform::instance().hint(this, QStringLiteral("A disc is being made: wait until it is done."));
            return;
        }
        if (m_queue->disc() && !Platform::instance().confirm(this, QStringLiteral("%1\n\nQueue this disc instead?").arg(m_queue->summary())))
            return;
        QueuedDisc d;
        d.target = p->target;
        d.pal = job.pal;
        d.capacity = p->capacity.name;
        d.chapterMinutes = job.chapterMinutes;
        d.menu = p->menu;
        d.image = job.image;
        d.fitted = m_applied.has_value() && m_applied->tasks == p->tasks && m_applied->target == p->target;
        m_queue->set(d, p->tasks); // its record of each task is taken from the tasks
        showQueued();
        Platform::instance().hint(this, QStringLiteral("%1 is queued: it is made when the queue has converted %2.")
                                            .arg(QFileInfo(job.image).fileName(), notYet.size() == 1 ? notYet.front() : QStringLiteral("its %1 titles").arg(notYet.size())));
        return;
    }
    if (const QString problem = DiscAuthor::JobProblem(job); !problem.isEmpty()) {
        Platform::instance().hint(this, problem);
        return;
    }
    DiscAuthor author;
    QProgressDialog progress(QStringLiteral("Making %1...").arg(QFileInfo(job.image).fileName()), QStringLiteral("Abort"), 0, 100, this);
    progress.setObjectName(QStringLiteral("FormDiscProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    connect(&progress, &QProgressDialog::canceled, &author, &DiscAuthor::abort);
    author.onProgress = [&progress](const QString &step, int percent) {
        progress.setLabelText(step);
        progress.setValue(percent);
    };
    const bool made = author.run(job);
    progress.reset();
    if (!made) {
        Platform::instance().showError(this, author.error());
        return;
    }
    Platform::instance().hint(this, QStringLiteral("%1 is made.").arg(job.image));
}
