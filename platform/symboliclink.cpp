/*
 * Makes, removes and reads symbolic links. makeSymbolicLink() first offers the work to
 * withForwardedPathCalls() and falls back to makeLocalSymbolicLink() when that returns false.
 * Removal goes through QFile, while symbolicLinkTarget() asks the system directly. Reasons for
 * failure reach the caller through report(), which accepts a null errorString.
 */
#include "symboliclink.h"

#include "forwardedpathcalls.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Reads errno, so it must be called before anything else can change it.
QString systemErrorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void report(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
}

} // namespace

bool makeSymbolicLink(const QString &link, const QString &target, QString *errorString)
{
    const QByteArray text = QFile::encodeName(target);
    bool made = false;
    QString reason;
    // The return value only says whether the call was forwarded, made whether the link exists now;
    // a forwarded attempt that failed is not repeated locally.
    if (!withForwardedPathCalls(link, [&](ForwardedPathCalls &calls) { made = calls.makeSymbolicLink(text, &reason); }))
        made = makeLocalSymbolicLink(link, text, &reason);
    if (!made)
        report(errorString, reason);
    return made;
}

bool makeLocalSymbolicLink(const QString &link, const QByteArray &text, QString *errorString)
{
    // The system stores the text up to its first NUL: the link would hold less than asked.
    if (text.isEmpty() || text.contains('\0')) {
        report(errorString, QCoreApplication::translate("Link", "the link text is empty or holds a NUL byte"));
        return false;
    }
    // symlink neither replaces an existing name nor checks that the target exists.
    if (::symlink(text.constData(), QFile::encodeName(link).constData()) == 0)
        return true;
    report(errorString, systemErrorText());
    return false;
}

bool removeSymbolicLink(const QString &path, QString *errorString)
{
    const QFileInfo info(path);
    // Asked before exists(), which follows the link and is false for one whose target is gone;
    // such a link can still be removed.
    if (!info.isSymLink()) {
        report(errorString, info.exists() ? QCoreApplication::translate("Link", "not a link")
                                          : QString::fromLocal8Bit(std::strerror(ENOENT)));
        return false;
    }
    // Removing a name never follows it: the link goes, its target stays.
    QFile link(path);
    if (link.remove())
        return true;
    report(errorString, link.errorString());
    return false;
}

QString symbolicLinkTarget(const QString &path)
{
    char buffer[PATH_MAX + 1];
    // readlink adds no terminating NUL, so the length it returns bounds the text.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, PATH_MAX);
    if (length <= 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(length)));
}

} // namespace Platform
