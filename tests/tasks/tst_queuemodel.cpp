// The queue model as a view and the runner use it: Qt's model checker watching every add, move,
// removal and status change, and cells that follow their records without a copy to refresh.
#include "QueueModel.h"
#include "TaskTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

std::unique_ptr<TTaskInfo> task(const QString &source, int32_t kind = TaskConvert)
{
    auto t = std::make_unique<TTaskInfo>();
    t->ConvertTo = QStringLiteral("DVD");
    t->Task = kind;
    t->X = 720;
    t->Y = 480;
    t->Framerate = 29.97;
    auto item = std::make_unique<TItemInfo>();
    item->Source = source;
    item->Dest = source + QStringLiteral(".mpg");
    t->Items.push_back(std::move(item));
    return t;
}

} // namespace

class TstQueueModel : public QObject {
    Q_OBJECT

private slots:
    // Catches begin/end calls that do not match what changed (a move announced to the wrong
    // place, a removal the view never heard of), which views answer with wrong rows or crashes.
    void modelTesterThroughCommands()
    {
        TaskInfoList records;
        QueueModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        TaskTable table(&model, &records);
        for (const char *name : {"/v/a", "/v/b", "/v/c", "/v/d"})
            table.addTask(task(QLatin1String(name)), Status::Waiting);
        QCOMPARE(model.rowCount(), 4);
        table.moveDown(0);
        table.moveUp(3);
        model.moveRowTo(0, 4);
        QCOMPARE(table.cell(3, TaskColumn::SourceFile), QStringLiteral("/v/b"));
        table.setStatus(1, Status::Running);
        table.setStatusToolTip(1, QStringLiteral("why"));
        table.setStatus(1, Status::Failed);
        table.setStatus(2, QStringLiteral("Edited by hand"));
        QCOMPARE(table.status(2), QStringLiteral("Edited by hand"));
        table.removeRow(0);
        table.removeRow(table.rowCount() - 1);
        table.removeRow(7); // nothing there
        QCOMPARE(model.rowCount(), 2);
        model.setRecords(nullptr);
        QCOMPARE(model.cell(0, TaskColumn::SourceFile), QString());
        model.setRecords(&records);
    }

    // Catches a cell that still shows what the record held before an edit: the texts are read
    // from the record, and the change is announced to the views.
    void cellsFollowTheRecord()
    {
        TaskInfoList records;
        QueueModel model;
        TaskTable table(&model, &records);
        const int row = table.addTask(task(QStringLiteral("/v/a"), TaskSplit), Status::Waiting);
        QCOMPARE(table.cell(row, TaskColumn::Task), QStringLiteral("Split"));
        QCOMPARE(table.cell(row, TaskColumn::Size), QStringLiteral("720x480"));
        TTaskInfo *t = table.record(row);
        t->X = 352;
        t->Items.front()->Dest = QStringLiteral("/v/new.mpg");
        QCOMPARE(table.cell(row, TaskColumn::Size), QStringLiteral("352x480"));
        QCOMPARE(table.cell(row, TaskColumn::OutputFile), QStringLiteral("/v/new.mpg"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        table.refreshRow(row);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.front().at(0).toModelIndex().column(), 0);
        QCOMPARE(changed.front().at(1).toModelIndex().column(), TaskColumn::Count - 1);
    }
};

QTEST_GUILESS_MAIN(TstQueueModel)
#include "tst_queuemodel.moc"
