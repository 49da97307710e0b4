// The main window's view of the queue.
#pragma once

class QTreeView;
class QueueModel;

// Shows the queue in the view: its nine columns with their widths (Index hidden), whole-row
// single selection, no editing, and paths cut in the middle.
void SetUpTaskView(QTreeView *view, QueueModel *queue);
