#include "TaskView.h"

#include "QueueModel.h"

#include <QHeaderView>
#include <QTreeView>

void SetUpTaskView(QTreeView *view, QueueModel *queue)
{
    view->setModel(queue);
    view->header()->setMinimumSectionSize(0);
    view->header()->setStretchLastSection(false);
    for (int i = 0; i < TaskColumn::Count; ++i)
        view->setColumnWidth(i, QueueModel::width(i));
    view->setColumnHidden(TaskColumn::Index, true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Paths cut in the middle keep their file names: rows of one deep folder stay apart.
    view->setTextElideMode(Qt::ElideMiddle);
}
