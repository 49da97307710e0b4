// Opens the Split dialog, raises its clip count from 2 to 100 while it is shown, paints it,
// scrolls through every row, and closes it, printing the median time of each step over a
// number of rounds. Usage: dialogsbench [rounds]
#include "UnitSplit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(QElapsedTimer &timer)
{
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;

    std::vector<double> open, rows, paint, scroll, close;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        auto *dialog = new TFormSplit(0);
        dialog->show();
        QCoreApplication::processEvents();
        open.push_back(msSince(timer));

        dialog->SpinEdit1->setValue(100);
        rows.push_back(msSince(timer));

        dialog->grab();
        paint.push_back(msSince(timer));

        // A page at a time, painting each, as a user paging down the rows sees them.
        QScrollBar *bar = dialog->ScrollBox1->verticalScrollBar();
        QCoreApplication::processEvents();
        for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) {
            bar->setValue(v);
            dialog->ScrollBox1->viewport()->grab();
        }
        scroll.push_back(msSince(timer));

        dialog->close();
        delete dialog;
        QCoreApplication::processEvents();
        close.push_back(msSince(timer));
    }
    std::printf("Split dialog, median of %d rounds (ms):\n", rounds);
    std::printf("  open with 2 rows       %8.2f\n", median(open));
    std::printf("  raise count to 100     %8.2f\n", median(rows));
    std::printf("  paint                  %8.2f\n", median(paint));
    std::printf("  scroll through, paint  %8.2f\n", median(scroll));
    std::printf("  close and destroy      %8.2f\n", median(close));
    return 0;
}
