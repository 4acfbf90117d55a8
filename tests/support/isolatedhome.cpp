/*
 * Gives a program run its own home folder and collects its result. create() has to come before
 * apply() or run(), because the process starts in the "work" folder that create() makes. run()
 * applies the settings to a fresh process and waits for its end.
 */
#include "isolatedhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace IsolatedHome {

bool create(const QString &home)
{
    const QDir folder(home);
    // The XDG rules want the runtime folder open to its owner alone, hence mode 0700. mkpath()
    // also succeeds for existing folders, so a second call on the same home works.
    return folder.mkpath(QStringLiteral("work")) && folder.mkpath(QStringLiteral("runtime"))
        && QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void apply(QProcess &process, const QString &home)
{
    const QDir folder(home);
    // Starting from the system environment keeps variables such as PATH; only the ones below are
    // replaced.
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

QString privateCopy(const QString &program, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return QString();
    const QString copy = folder + QLatin1Char('/') + QFileInfo(program).fileName();
    // QFile::copy() does not overwrite, so an existing copy is reused as it is, without comparing
    // it to the program.
    if (!QFile::exists(copy) && !QFile::copy(program, copy))
        return QString();
    return copy;
}

Result run(const QString &program, const QStringList &arguments, const QString &home)
{
    QProcess process;
    apply(process, home);
    process.start(program, arguments);
    Result result;
    // False on a timeout and also when the program never started; both return the untouched
    // result, with -1 and no output.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash exitCode() means nothing, so -1 stays, but the output written until then is
    // still collected below.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

} // namespace IsolatedHome
