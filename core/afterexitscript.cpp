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

// A process has ended once its /proc entry is gone, it is a zombie, or the
// number now names a younger process (its start time differs).
const char Prologue[] =
    "#!/bin/sh\n"
    "stat_of() { sed 's/.*) //' \"/proc/$1/stat\" 2>/dev/null; }\n"
    "since=$(stat_of \"$1\" | cut -d' ' -f20)\n"
    "ended() {\n"
    "    now=$(stat_of \"$1\")\n"
    "    [ -n \"$now\" ] && [ -n \"$since\" ] || return 0\n"
    "    case \"$now\" in Z*|X*) return 0 ;; esac\n"
    "    [ \"$(echo \"$now\" | cut -d' ' -f20)\" != \"$since\" ]\n"
    "}\n"
    "waited=0\n"
    "until ended \"$1\"; do\n"
    "    [ \"$limit\" -gt 0 ] && [ \"$waited\" -ge \"$limit\" ] && break\n"
    "    sleep 0.5\n"
    "    waited=$((waited + 1))\n"
    "done\n";

const char Epilogue[] =
    "rm -f -- \"$0\"\n"
    "rmdir -- \"${0%/*}\" 2>/dev/null\n"
    "exit 0\n";

} // namespace

AfterExitScript::AfterExitScript(const QByteArray &actions, int waitLimitSeconds)
    : m_text(QByteArray(Prologue) + actions + QByteArray(Epilogue))
{
    // A number, never a path: the only value written into the text.
    const QByteArray limit = "limit=" + QByteArray::number(qMax(0, waitLimitSeconds) * 2) + '\n';
    m_text.insert(m_text.indexOf('\n') + 1, limit);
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
    folder.setAutoRemove(false);
    m_fileName = folder.filePath(prefix + QLatin1String(".sh"));
    QFile script(m_fileName);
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
    const qint64 process = processId < 0 ? QCoreApplication::applicationPid() : processId;
    const QStringList scriptArguments = QStringList{ m_fileName, QString::number(process) } + arguments;
    if (QProcessWrapper::startDetached(QStringLiteral("/bin/sh"), scriptArguments, QDir::rootPath()))
        return true;
    discard();
    return false;
}

void AfterExitScript::discard()
{
    if (m_fileName.isEmpty())
        return;
    QFile::remove(m_fileName);
    QDir().rmdir(QFileInfo(m_fileName).absolutePath());
}

} // namespace Vireo
