// Runs a program as the terminal tests run framewell-cli and the disc tools: no display to lean
// on, its exit status and both outputs kept.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Result {
    int exitCode = -1; // -1: it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// The program has no display to lean on: it must start without any. `path`, when given, is
// the only folder on PATH.
inline QProcessEnvironment bareEnvironment(const QString &path = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!path.isEmpty())
        env.insert(QStringLiteral("PATH"), path);
    return env;
}

inline Result runProcess(const QString &program, const QStringList &args, const QString &workDir = QString(), int timeoutMs = 300000,
                         const QString &path = QString())
{
    QProcess p;
    p.setProcessEnvironment(bareEnvironment(path));
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
