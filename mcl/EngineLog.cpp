/*
 * Cuts FFmpeg's log down to warnings and worse and writes each remaining line to the log file, to
 * standard error, to both or to neither. FFmpeg may log from several threads at once, so one mutex
 * guards the destinations and the prefix state.
 */
#include "EngineLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QtGlobal>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace mcl {

namespace {

std::mutex g_logMutex;
std::FILE *g_logFile = nullptr;
bool g_logVerbose = false;
int g_logPrefix = 1; // av_log_format_line2's state: whether the next line starts a new one

void logLine(void *avcl, int level, const char *fmt, va_list vl)
{
    if (level > AV_LOG_WARNING)
        return;
    std::lock_guard lock(g_logMutex);
    if (!g_logFile && !g_logVerbose)
        return;
    char line[1024];
    va_list copy;
    va_copy(copy, vl);
    av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &g_logPrefix);
    va_end(copy);
    if (g_logFile) {
        std::fputs(line, g_logFile);
        std::fflush(g_logFile);
    }
    if (g_logVerbose)
        std::fputs(line, stderr);
}

} // namespace

void quietFfmpeg()
{
    static const bool once = [] {
        // FFmpeg's level filters only in its default callback; logLine makes its own check.
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(logLine);
        return true;
    }();
    (void)once;
}

void readVerbose()
{
    const bool verbose = !qEnvironmentVariableIsEmpty("FRAMEWELL_VERBOSE");
    std::lock_guard lock(g_logMutex);
    g_logVerbose = verbose;
}


bool setLogFile(const std::string &path, std::string &errorText)
{
    quietFfmpeg();
    readVerbose();
    std::FILE *file = nullptr;
    if (!path.empty()) {
        // "a" appends to earlier runs; "e" keeps child processes from inheriting the file.
        file = std::fopen(path.c_str(), "ae");
        if (!file) {
            errorText = "Cannot open the log file \"" + path + "\": " + std::strerror(errno);
            return false;
        }
    }
    std::FILE *old = nullptr;
    {
        std::lock_guard lock(g_logMutex);
        old = g_logFile;
        g_logFile = file;
    }
    // Closed after the swap: logLine uses the pointer only under the lock, so none can still be
    // writing to it.
    if (old)
        std::fclose(old);
    return true;
}

} // namespace mcl
