/*
 * Each call builds a Qt dialog over the owner's window and, except for the desktop opening,
 * returns only once the user has closed it. The answer comes back as the return value, with an
 * empty path or list for a cancelled file dialog. No state is kept between calls.
 */
#include "QtPlatform.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {
QWidget *window(QObject *owner)
{
    // Gives nullptr for a null owner or one that is no widget; the dialog then opens without a
    // parent.
    return qobject_cast<QWidget *>(owner);
}
} // namespace

void QtPlatform::hint(QObject *owner, const QString &text)
{
    QMessageBox::information(window(owner), QStringLiteral("Hint"), text);
}

bool QtPlatform::confirm(QObject *owner, const QString &text, bool informationIcon)
{
    QMessageBox box(informationIcon ? QMessageBox::Information : QMessageBox::Question,
                    QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No, window(owner));
    // Enter must not agree by accident. Escape also ends as No, the box's only rejecting button.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtPlatform::showError(QObject *owner, const QString &text)
{
    QMessageBox::critical(window(owner), QStringLiteral("Framewell"), text);
}

QString QtPlatform::openFileName(QObject *owner, const QString &title, const QString &filter,
                                 const QString &initialPath)
{
    // Qt takes the start path before the filter, the reverse of this method's order.
    return QFileDialog::getOpenFileName(window(owner), title, initialPath, filter);
}

QString QtPlatform::saveFileName(QObject *owner, const QString &title, const QString &filter,
                                 const QString &initialPath)
{
    // Qt itself asks before an existing file is accepted.
    return QFileDialog::getSaveFileName(window(owner), title, initialPath, filter);
}

QStringList QtPlatform::openFileNames(QObject *owner, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileNames(window(owner), title, QString(), filter);
}

QString QtPlatform::existingDirectory(QObject *owner, const QString &title, const QString &initialPath)
{
    return QFileDialog::getExistingDirectory(window(owner), title, initialPath);
}

void QtPlatform::openWithDefaultApp(const QString &path)
{
    // A file name may hold URL characters: parsed as URL text, "a#1.avi" would lose "#1" as a
    // fragment.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
