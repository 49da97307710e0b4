// One window per user (per task list): the first start listens on a local socket; a later
// start hands its files to it and ends. The running window raises itself and opens the files.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class TaskListLock;
class TFormConvert;

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    // name: the socket's name; the default is one per user, in the user's runtime folder.
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultName();

    // Gives the files (made absolute) to the running window. True when one took them; false
    // when none runs (or it does not answer within timeoutMs). Blocks; any thread.
    bool handOver(const QStringList &files, int timeoutMs = 3000) const;
    // Becomes the running window: listens for later starts. A socket left behind by a window
    // that died is replaced. False when another window started listening meanwhile.
    bool listen();

signals:
    // A later start handed these files over (possibly none: then just show the window).
    void filesReceived(const QStringList &files);

private:
    void readClient();

    QString m_name;
    QLocalServer *m_server = nullptr;
};

// The running window's answer to a later start: raise the window, open the files.
void ConnectHandOver(SingleInstance &instance, TFormConvert &form);

// Takes the task list for the window; when it is in use (a command-line run), says so in a
// "Hint" and returns false: the program then ends. When the settings folder cannot be used at
// all (a file in its place, no rights, no space), nothing else can use the list either: the
// window opens without the lock, and `unusable` (when given) says why the queue cannot be saved.
bool TakeTaskListForWindow(TaskListLock &lock, const QString &listPath, QString *unusable = nullptr);

// The program: hands the files named on the command line to a running window and ends, or
// takes the task list and runs the window, opening the files.
int StartFramewell(const QStringList &files);
