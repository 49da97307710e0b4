// The Convert Files dialog: many sources, one output settings panel, one output folder; OK
// makes one whole-length Convert task per usable source. Sources are read on worker threads,
// so a long list never stops the window.
#pragma once

#include "SourceProbe.h"
#include "TaskBuild.h"
#include "TaskDialog.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace BatchColumn {
enum : int { Name = 0, Length, Size, Framerate, Note, Count };
}

class TFormBatch final : public TTaskDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormBatch)
public:
    explicit TFormBatch(MclHandle engine, QWidget *parent = nullptr);
    ~TFormBatch() override;

    QLabel *Label1;
    QTreeWidget *ListFiles; // one row per source, in the order added
    QPushButton *BtnAddFiles, *BtnAddFolder, *BtnRemove, *BtnClear;
    QLabel *Label2;
    QLineEdit *Edit2; // output folder; empty: beside each source
    QPushButton *BitBtn3;
    QFrame *Bevel1;
    QPushButton *BitBtn5, *BitBtn4;

    // Outputs already taken by queued tasks: new names step around them.
    void setTakenOutputs(const QSet<QString> &outputs) { m_taken = outputs; }

    // Lists the files (a file already listed is not listed again) and starts reading them.
    void addFiles(const QStringList &paths);
    // The video files of the folder and of its subfolders, by name.
    void addFolder(const QString &folder);
    // The video files of a folder tree, sorted: what Add Folder lists.
    static QStringList videoFilesIn(const QString &folder);
    // True while some listed file is still being read.
    bool reading() const;
    // Blocks until every listed file is read (tests, and OK's last look).
    void waitUntilRead();

    // The output of a source by the Convert dialog's rule, inside folder when it is not empty,
    // with " (2)", " (3)"... before the extension while the name is in taken or exists.
    static QString UniqueOutput(const QString &source, const QString &target, const QString &folder,
                                const QSet<QString> &taken);

    // After OK: the new tasks, top to bottom; the rows left out, as "name: why" lines.
    std::vector<std::unique_ptr<TTaskInfo>> Tasks;
    QStringList LeftOut;

    void BtnAddFilesClick();
    void BtnAddFolderClick();
    void BtnRemoveClick();
    void BtnClearClick();
    void BitBtn3Click();
    void BitBtn5Click();
    void BitBtn4Click();
    void ChangeOutput(const QString &) override {}

private:
    QString TracksSource() const override;
    void showFacts(QTreeWidgetItem *row, const SourceFacts &facts);
    // Shows the facts read since the last time; the window's timer calls it.
    void drainRead();

    QSet<QString> m_taken;
    QHash<QString, QTreeWidgetItem *> m_rows; // by path
    QHash<QString, SourceFacts> m_facts;      // by path, once read
    // One reading per addFiles call, each over its own list of paths. The workers leave what
    // they read in m_read; a timer shows it, so a thousand results are not a thousand events
    // that keep the window from its input and timers.
    struct Reading {
        QStringList paths;
        QFuture<void> future;
    };
    std::vector<std::unique_ptr<Reading>> m_readings;
    mutable std::mutex m_readMutex;
    std::vector<SourceFacts> m_read; // guarded by m_readMutex
    QTimer *m_drainTimer;
    // Not the global pool: Qt's painting uses that one and would wait behind the reading.
    QThreadPool m_pool;
};
