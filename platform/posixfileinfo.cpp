/*
 * Puts two small questions to the system: the process's umask, found once and kept for later
 * calls, and the raw text of a symbolic link.
 */
#include "posixfileinfo.h"

#include <QFile>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Vireo {

int fileCreationMask()
{
    static int mask = -1;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the mask is known.
    std::call_once(once, [] {
        // umask() can only be read by setting it; /proc shows it without a change.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            while (!status.atEnd()) {
                const QByteArray line = status.readLine();
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // A line "Umask:\t0022" loses its label and is read in base 8, which gives 18.
                    const int value = line.mid(6).trimmed().toInt(&ok, 8);
                    if (ok)
                        mask = value;
                    break;
                }
            }
        }
        if (mask < 0) {
            mask = ::umask(022);
            ::umask(mask);
        }
    });
    return mask;
}

QString symbolicLinkText(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray buffer(4096, '\0');
    // readlink() adds no terminator, so only its length tells where the text ends.
    const ssize_t length = ::readlink(encoded.constData(), buffer.data(), buffer.size());
    if (length < 0)
        return QString();
    return QFile::decodeName(buffer.left(int(length)));
}

} // namespace Vireo
