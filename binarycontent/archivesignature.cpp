/*
 * Judges a file by its name first and by its leading bytes only if the name says nothing, so a
 * known suffix answers true even for a file that does not exist.
 */
#include "archivesignature.h"

#include <QByteArray>
#include <QFile>

namespace Lib7z {

namespace {

const char *const ArchiveSuffixes[] = {
    ".7z", ".zip", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tbz2", ".tar.xz", ".txz", ".xz", ".lzma",
};

bool hasArchiveSignature(const QByteArray &head)
{
    // Explicit lengths keep the zero byte in the xz entry.
    static const QByteArray signatures[] = {
        QByteArray("7z\xBC\xAF\x27\x1C", 6),  // 7z
        QByteArray("\xFD" "7zXZ\x00", 6),     // xz
        QByteArray("PK\x03\x04", 4),          // zip
        QByteArray("\x1F\x8B", 2),            // gzip
        QByteArray("BZh", 3),                 // bzip2
    };
    for (const QByteArray &signature : signatures) {
        if (head.startsWith(signature))
            return true;
    }
    // tar: the format's magic stands after the first header's fields
    return head.mid(257, 5) == "ustar";
}

} // namespace

bool isMeantAsArchive(const QString &fileName)
{
    for (const char *suffix : ArchiveSuffixes) {
        if (fileName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // 512 bytes cover the tar magic at 257 to 261; a shorter file yields fewer bytes and cannot
    // match there.
    return hasArchiveSignature(file.read(512));
}

} // namespace Lib7z
