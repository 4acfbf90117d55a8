/*
 * Records the command line and working folder at construction and, in the destructor, starts the
 * same command detached if the flag is set by then. The static functions reach the flag through
 * Private::instance, which points at the restarter made last.
 */
#include "selfrestarter.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

class SelfRestarter::Private
{
public:
    QString executable;
    QStringList arguments;
    bool restartOnQuit = false;
    QString workingDirectory;

    static SelfRestarter *instance;
};

SelfRestarter *SelfRestarter::Private::instance = nullptr;

SelfRestarter::SelfRestarter(int argc, char *argv[])
    : d(new Private)
{
    if (argc > 0)
        d->executable = QString::fromLocal8Bit(argv[0]);
    for (int i = 1; i < argc; ++i)
        d->arguments.append(QString::fromLocal8Bit(argv[i]));
    d->workingDirectory = QDir::currentPath();
    Private::instance = this;
}

SelfRestarter::~SelfRestarter()
{
    if (d->restartOnQuit)
        QProcess::startDetached(d->executable, d->arguments, d->workingDirectory);
    // A restarter made later may have taken the place; its pointer must survive the end of this
    // one.
    if (Private::instance == this)
        Private::instance = nullptr;
}

void SelfRestarter::setRestartOnQuit(bool restart)
{
    if (Private::instance)
        Private::instance->d->restartOnQuit = restart;
}

bool SelfRestarter::restartOnQuit()
{
    return Private::instance && Private::instance->d->restartOnQuit;
}
