#include "Platform.h"

#include "QtPlatform.h"

#include <QDir>
#include <QStandardPaths>

namespace {
Platform *g_installed = nullptr;
}

Platform &Platform::instance()
{
    static QtPlatform qtPlatform;
    return g_installed ? *g_installed : qtPlatform;
}

void Platform::setInstance(Platform *p)
{
    g_installed = p;
}

QString SettingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Framewell");
}

QString SettingsFilePath(const QString &fileName)
{
    const QString folder = SettingsFolder();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}
