/*
 * Finds the process's umask on the first call and returns that kept value from then on, so a later
 * change of the mask goes unseen. The fallback sets a mask to learn the old one and puts it back.
 */
#include "filecreationmask.h"

#include <QFile>

#include <mutex>
#include <sys/stat.h>

namespace Platform {

int fileCreationMask()
{
    static int mask = -1;
    static std::once_flag once;
    std::call_once(once, [] {
        // umask() can only be read by setting it; /proc shows it without a change.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            while (!status.atEnd()) {
                const QByteArray line = status.readLine();
                if (!line.startsWith("Umask:"))
                    continue;
                bool ok = false;
                // Octal text: "0022" gives 18.
                const int value = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    mask = value;
                break;
            }
        }
        if (mask < 0) {
            mask = int(::umask(022));
            ::umask(mode_t(mask));
        }
    });
    return mask;
}

} // namespace Platform
