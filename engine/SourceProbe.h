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
    int32_t length = 0; // seconds rounded half to even; 1 to 86399 when usable
    QString problem;    // why the file cannot be a source; empty when it can

    bool usable() const { return problem.isEmpty(); }
};

// Probes the file. Callable from any thread: probes are serialised, because the engine keeps
// one error state for the process. The caller must not run other engine calls that report
// errors (a conversion) on another thread at the same time.
SourceFacts ProbeSource(const QString &path);
