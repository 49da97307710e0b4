// Names the engine's source lists can carry for any path Linux accepts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The lists keep names shorter than MCL_LIST_NAME_SIZE bytes; a longer source path is listed
// as a link of ours to it (to its folder where that is short enough, so that the files beside
// it are still found), made in a private temporary folder that lives as long as this object.
class SourceNames final {
public:
    SourceNames() = default;
    SourceNames(const SourceNames &) = delete;
    SourceNames &operator=(const SourceNames &) = delete;

    // The name to list for `path`: the path itself when it fits, else a link to it; empty when
    // no link can be made.
    QByteArray listed(const QString &path);
    // `text` with every link's name put back to the path it stands for, for the user.
    QString restored(QString text) const;
    // Removes the links.
    void clear();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QPair<QString, QString>> m_links; // (link name, path)
};
