#include "DiscDialog.h"

#include "DiscAuthor.h"
#include "JobConfig.h"
#include "Platform.h"

#include <QCheckBox>
#include <QComboBox>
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

// One output: Convert and Join tasks. A Split's clips share one rate and are left to a
// disc of their own clips.
bool discTask(const TTaskInfo *t, DiscTarget target)
{
    return t && (t->Task == TaskConvert || t->Task == TaskJoin) && t->Items.size() >= 1
           && DiscTargetFromName(t->ConvertTo) == target;
}

} // namespace

DiscFitTask DiscTaskOf(const TaskTable &table, const TTaskInfo *task)
{
    DiscFitTask f;
    f.name = QFileInfo(task->Items.back()->Dest).fileName();
    f.seconds = taskSeconds(*task);
    f.rate = task->VideoBitRate;
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.record(row) == task && table.status(row) == Status::Completed && QFileInfo(task->Items.back()->Dest).isFile())
            f.realBytes = QFileInfo(task->Items.back()->Dest).size();
    return f;
}

bool RefitWaiting(TaskTable &table, const DiscPlan &plan)
{
    if (plan.target == DiscTarget::Vcd)
        return false;
    std::vector<DiscFitTask> tasks;
    for (const TTaskInfo *t : plan.tasks)
        tasks.push_back(DiscTaskOf(table, t));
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

TFormDisc::TFormDisc(TaskTable &table, QWidget *owner) : QDialog(owner), m_table(table)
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

    auto *buttons = new QDialogButtonBox(this);
    btnMake = buttons->addButton(QStringLiteral("&Make Image"), QDialogButtonBox::ActionRole);
    btnMake->setObjectName(QStringLiteral("btnMake"));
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
        if (!discTask(t, target))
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
    pbFill->setFormat(r.fits ? QStringLiteral("%1 % of %2").arg(r.share * 100, 0, 'f', 1).arg(p->capacity.name)
                             : (r.problem.isEmpty() ? QStringLiteral("%1 %: does not fit").arg(r.share * 100, 0, 'f', 1) : r.problem));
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
    job.image = edImage->text().trimmed();
    job.chapterMinutes = seChapters->value();
    job.menu = p->menu;
    for (const TTaskInfo *t : p->tasks) {
        const DiscFitTask f = DiscTaskOf(m_table, t);
        if (f.realBytes < 0) {
            Platform::instance().hint(this, QStringLiteral("%1 is not converted yet: run the queue first, then make the image.").arg(f.name));
            return;
        }
        job.pal = t->TV == QLatin1String("PAL");
        const int32_t aspect = AspectRatioCode(*t);
        job.titles.push_back({t->Items.back()->Dest, QFileInfo(t->Items.back()->Dest).completeBaseName(), f.seconds,
                              p->target != DiscTarget::Vcd && (aspect == MCL_ASPECT_16_9 || aspect == MCL_ASPECT_221_1)});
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
