#include "SourceNames.h"

#include "MclDef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
bool fits(const QString &name) { return name.toUtf8().size() < MCL_LIST_NAME_SIZE; }
} // namespace

QByteArray SourceNames::listed(const QString &path)
{
    if (fits(path))
        return path.toUtf8();
    for (const auto &[link, target] : m_links) {
        if (target == path)
            return link.toUtf8();
    }
    if (!m_dir) {
        // A temporary folder whose own path is long leaves no room: /tmp then.
        for (const QString &base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
            auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/framewell-sources-XXXXXX"));
            if (dir->isValid() && dir->path().toUtf8().size() < 100) {
                m_dir = std::move(dir);
                break;
            }
        }
        if (!m_dir)
            return {};
    }
    const QFileInfo info(path);
    const QString number = QString::number(m_links.size() + 1);
    // A link to the folder keeps the file's own name and the subtitle files beside it.
    const QString folderLink = m_dir->filePath(QStringLiteral("d") + number);
    const QString viaFolder = folderLink + QLatin1Char('/') + info.fileName();
    if (fits(viaFolder) && QFile::link(info.path(), folderLink)) {
        m_links.append({viaFolder, path});
        return viaFolder.toUtf8();
    }
    // The extension stays: FFmpeg weighs it when the content alone does not decide.
    const QString suffix = info.suffix();
    const QString fileLink = m_dir->filePath(QStringLiteral("s") + number + (suffix.isEmpty() || suffix.size() > 16 ? QString() : QLatin1Char('.') + suffix));
    if (!QFile::link(path, fileLink))
        return {};
    m_links.append({fileLink, path});
    return fileLink.toUtf8();
}

QString SourceNames::restored(QString text) const
{
    for (const auto &[link, target] : m_links)
        text.replace(link, target);
    return text;
}

void SourceNames::clear()
{
    m_links.clear();
    m_dir.reset();
}
