/*
 * Prepares an unprivileged user and a work folder, then runs this same program as that user. Call
 * setUp() first and look at skipReason() before errorString(), which also reports an error when a
 * skipped set-up made no user.
 */
#include "asuserfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

void AsUserFixture::setUp(const QString &sudoProgram)
{
    m_skipReason = UnprivilegedUser::whyUnavailable();
    if (!m_skipReason.isEmpty() || !m_dir.isValid())
        return;
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    m_user.reset(new UnprivilegedUser(sudoProgram));
}

QString AsUserFixture::errorString() const
{
    if (!m_dir.isValid())
        return QStringLiteral("no work folder");
    if (!m_user)
        return QStringLiteral("no user was made");
    return m_user->isValid() ? QString() : m_user->errorString();
}

QString AsUserFixture::makeRootOnlyFolder(const QString &name) const
{
    const QString folder = m_dir.filePath(name);
    if (!QDir().mkdir(folder))
        return QString();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    return folder;
}

// Needs the user from setUp(); m_user is dereferenced without a check.
bool AsUserFixture::runThisProgram(const QStringList &arguments, QString *output) const
{
    return m_user->run(QCoreApplication::applicationFilePath(), arguments,
        { QStringLiteral("XDG_DATA_HOME=") + m_user->home() + QStringLiteral("/.local/share") }, output);
}
