/*
 * Creates a system user with a sudo rule for one program, runs commands as that user and removes
 * both again. The constructor goes through home folder, user, rule and syntax check and stops at
 * the first step that fails. m_name and m_sudoRule record what exists so far, and the destructor
 * undoes just that. whyUnavailable() comes before construction, isValid() before run().
 */
#include "unprivilegeduser.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

bool runAsRoot(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    // QProcess's own error text follows the program's output, after a success too.
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QString UnprivilegedUser::whyUnavailable()
{
    if (qEnvironmentVariable("CI") != QLatin1String("true"))
        return QStringLiteral("Runs only where CI=true: it creates a system user and a sudo rule.");
    if (::geteuid() != 0)
        return QStringLiteral("Needs root to create the unprivileged user.");
    return QString();
}

UnprivilegedUser::UnprivilegedUser(const QString &sudoProgram)
    : m_dir(QStringLiteral("/tmp/orlo-user-XXXXXX"))
{
    // QTemporaryDir opens its folder to the owner only; without these rights the new user could
    // not reach the home below it.
    if (!m_dir.isValid() || !QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner
            | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)) {
        m_errorString = QStringLiteral("no folder for the user's home");
        return;
    }
    const QString name = QStringLiteral("orlo-ci-%1").arg(QCoreApplication::applicationPid());
    m_home = m_dir.filePath(QStringLiteral("home"));
    if (!runAsRoot(QStringLiteral("useradd"),
            { QStringLiteral("--create-home"), QStringLiteral("--home-dir"), m_home, QStringLiteral("--shell"),
                QStringLiteral("/bin/sh"), name },
            &m_errorString)) {
        return;
    }
    // Set only once useradd has succeeded, so the destructor cannot delete a user that this object
    // did not create.
    m_name = name;

    m_sudoRule = QStringLiteral("/etc/sudoers.d/%1").arg(m_name);
    QFile rule(m_sudoRule);
    // NewOnly refuses a file that is already there, and clearing the path keeps the destructor
    // from removing that file.
    if (!rule.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_errorString = rule.errorString();
        m_sudoRule.clear();
        return;
    }
    rule.write(QStringLiteral("%1 ALL=(root) NOPASSWD: %2\n").arg(m_name, sudoProgram).toLocal8Bit());
    rule.close();
    rule.setPermissions(QFile::ReadOwner | QFile::ReadGroup);
    // visudo -c only checks the rule's syntax; the object becomes valid when this last step
    // passes.
    m_valid = runAsRoot(QStringLiteral("visudo"), { QStringLiteral("-cf"), m_sudoRule }, &m_errorString);
}

UnprivilegedUser::~UnprivilegedUser()
{
    if (!m_sudoRule.isEmpty())
        QFile::remove(m_sudoRule);
    // The members go after this body, so m_dir is removed once userdel has deleted the home inside
    // it.
    if (!m_name.isEmpty())
        runAsRoot(QStringLiteral("userdel"), { QStringLiteral("--remove"), m_name }, nullptr);
}

bool UnprivilegedUser::run(const QString &program, const QStringList &arguments, const QStringList &environment,
    QString *output) const
{
    // env reads NAME=VALUE words up to the first other word, so the caller's variables must stand
    // before the program. A later word wins: a PATH given by the caller replaces the one here.
    QStringList command { QStringLiteral("-u"), m_name, QStringLiteral("--"), QStringLiteral("env"),
        QStringLiteral("-i"), QStringLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), QStringLiteral("HOME=") + m_home,
        QStringLiteral("LC_ALL=C.UTF-8") };
    command << environment << program << arguments;
    return runAsRoot(QStringLiteral("runuser"), command, output);
}
