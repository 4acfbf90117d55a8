#include "isolatedhome.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace IsolatedHome {

bool create(const QString &home)
{
    const QDir folder(home);
    return folder.mkpath(QStringLiteral("work")) && folder.mkpath(QStringLiteral("runtime"))
        && QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void apply(QProcess &process, const QString &home)
{
    const QDir folder(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("TMPDIR"), home);
    environment.insert(QStringLiteral("ORLO_REGISTRY_ROOT"), folder.filePath(QStringLiteral("registry")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.filePath(QStringLiteral("work")));
}

Result run(const QString &program, const QStringList &arguments, const QString &home)
{
    QProcess process;
    apply(process, home);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

} // namespace IsolatedHome
