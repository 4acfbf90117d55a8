#ifndef ADMINAUTHORIZATION_H
#define ADMINAUTHORIZATION_H

#include "adminauthorizationbase.h"

#include <QObject>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QProcess;
class QWidget;
QT_END_NAMESPACE

// Administrator rights: whether the process has them, and starting a program with them. The elevation client
// starts the elevated server through execute(); the core asks hasAdminRights() before it elevates.
//
// A program starts elevated through a launcher: ORLO_ELEVATION_LAUNCHER when it is set (a program, or "none"
// to start the program unchanged), else pkexec in a graphical session and sudo -n otherwise. The launcher is a
// direct child of this process (pkexec refuses orphans) and gets the arguments as a list; no shell sees them.
class AdminAuthorization : public QObject, public AdminAuthorizationBase
{
    Q_OBJECT
    Q_PROPERTY(bool authorized READ isAuthorized)

public:
    AdminAuthorization();

    // Starts the program elevated; true when the launcher started. The parent is not used.
    bool execute(QWidget *parent, const QString &program, const QStringList &arguments);

    // The effective user is root.
    static bool hasAdminRights();

    // The launcher process that execute() started last, or null. It stays until the application ends, so
    // that a caller waiting for the elevated program can tell a launcher that failed (it finished) from a
    // consent dialog that is still open.
    static QProcess *launcherProcess();

    // The launcher program and its arguments for a program started elevated.
    static QString launcherProgram();
    static QStringList launcherArguments(const QString &launcher, const QString &program, const QStringList &arguments);

public slots:
    bool authorize() override;

signals:
    void authorized();
};

#endif // ADMINAUTHORIZATION_H
