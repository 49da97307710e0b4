#include "DesktopIdentity.h"

#include "FwBuildInfo.h"

#include <QApplication>
#include <QIcon>

void SetApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Framewell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FRAMEWELL_VERSION));
}

void SetWindowIdentity()
{
    QGuiApplication::setDesktopFileName(QStringLiteral(FRAMEWELL_APP_ID));
    // The icon theme's copy when installed; the sizes built into the program otherwise.
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(FRAMEWELL_APP_ID), builtIn));
}
