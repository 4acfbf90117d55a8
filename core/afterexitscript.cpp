/*
 * Builds a shell script from a waiting loop, the caller's commands and a cleanup part, and runs it
 * detached. create() has to succeed before start(), because start() passes the file name that
 * create() chose. When writing or starting fails, discard() removes the script and its folder.
 */
#include "afterexitscript.h"

#include "packagemanagercore.h"
#include "qprocesswrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace Vireo {

namespace {

// A process has ended once its /proc entry is gone or it is a zombie.
const char Prologue[] =
    "#!/bin/sh\n"
    "ended() {\n"
    "    [ -d \"/proc/$1\" ] || return 0\n"
    "    grep -q '^State:[[:space:]]*Z' \"/proc/$1/status\" 2>/dev/null\n"
    "}\n"
    "until ended \"$1\"; do\n"
    "    sleep 0.5\n"
    "done\n";

const char Epilogue[] =
    "rm -f -- \"$0\"\n"
    "rmdir -- \"${0%/*}\" 2>/dev/null\n"
    "exit 0\n";

} // namespace

AfterExitScript::AfterExitScript(const QByteArray &actions)
    : m_text(QByteArray(Prologue) + actions + QByteArray(Epilogue))
{
}

bool AfterExitScript::create(const QString &prefix)
{
    // Only this user can enter the folder: nobody can swap the script
    // between writing and running it.
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') + prefix + QLatin1String("XXXXXX"));
    if (!folder.isValid()) {
        m_errorString = PackageManagerCore::tr("Could not create temporary directory at %1: %2")
                            .arg(QDir::tempPath(), folder.errorString());
        return false;
    }
    // The script must outlive this function, so the folder may not vanish with the local object.
    folder.setAutoRemove(false);
    m_fileName = folder.filePath(prefix + QLatin1String(".sh"));
    QFile script(m_fileName);
    // write() may only fill a buffer; flush() makes a full disk show up here.
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly) || script.write(m_text) != m_text.size()
        || !script.flush()) {
        m_errorString = PackageManagerCore::tr("Could not open %1 for writing: %2")
                            .arg(m_fileName, script.errorString());
        discard();
        return false;
    }
    return true;
}

bool AfterExitScript::start(const QStringList &arguments, qint64 processId)
{
    // Any negative number stands for the running program itself.
    const qint64 process = processId < 0 ? QCoreApplication::applicationPid() : processId;
    const QStringList scriptArguments = QStringList{ m_fileName, QString::number(process) } + arguments;
    if (QProcessWrapper::startDetached(QStringLiteral("/bin/sh"), scriptArguments, QDir::rootPath()))
        return true;
    discard();
    return false;
}

void AfterExitScript::discard()
{
    // Without a created script there is no path to remove.
    if (m_fileName.isEmpty())
        return;
    QFile::remove(m_fileName);
    QDir().rmdir(QFileInfo(m_fileName).absolutePath());
}

} // namespace Vireo
