// Reading a source file's facts through the engine, with the reason when it cannot be used.
#pragma once

#include <QString>

#include <cstdint>

struct SourceFacts {
    QString path;
    int32_t frames = 0;
    double seconds = 0;
    double frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t length = 0; // seconds rounded half to even, below 86400 (ProbeSource: at least 1)
    QString problem;    // why the file cannot be a source; empty when it can

    bool usable() const { return problem.isEmpty(); }
};

// Why `path` cannot be a file's path on Linux (a name over 255 bytes, a path of 4096 or more),
// or empty. Paths too long for the engine's source lists are listed through SourceNames.
QString SourcePathProblem(const QString &path);

// The engine's record of the file: frames, seconds, rate and displayed size, nothing judged.
// False when the engine could not read the file (the fields are then zero), with the engine's
// error text in `error` when given. Any thread may call it: the engine keeps each thread's
// error apart, so probes on several threads and a conversion never read each other's.
bool ReadSourceRecord(const QString &path, SourceFacts &facts, QString *error = nullptr);

// Probes the file. Callable from any thread, alongside a conversion.
SourceFacts ProbeSource(const QString &path);
