// A small program the two-process tests start: it holds locks, answers run-once
// questions, ignores SIGTERM or restarts itself, as its first argument says.
// Every mode that waits ends when its standard input closes, so a test that
// dies leaves nothing running.

#include "lockfile.h"
#include "runoncechecker.h"
#include "selfrestarter.h"
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const char *text)
{
    std::cout << text << std::endl;
}

int waitForEndOfInput()
{
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int holdLock(const QString &path)
{
    LockFile lockFile(path);
    say(lockFile.lock() ? "locked" : lockFile.isHeldByOtherProcess() ? "held" : "failed");
    return waitForEndOfInput();
}

// Answers "processes", "lockfile" and "both" with "true" or "false", one per
// line, and "gui-start" with "start" or "quit" once the GUI's rule has decided.
int answerRunOnceQuestions(int argc, char *argv[], const QString &lockFileName)
{
    QCoreApplication application(argc, argv);
    RunOnceChecker checker(lockFileName);
    say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "gui-start") {
            say(waitUntilOnlyCopy(checker) ? "start" : "quit");
            continue;
        }
        RunOnceChecker::Condition condition = RunOnceChecker::CheckProcesses;
        if (line == "lockfile")
            condition = RunOnceChecker::CheckLockFile;
        else if (line == "both")
            condition = RunOnceChecker::CheckBoth;
        say(checker.isRunning(condition) ? "true" : "false");
    }
    return 0;
}

// The first run records its start and asks to be restarted after leaving from
// another folder; the restarted run records its start and ends.
int restartOnce(int argc, char *argv[], const QString &markerPath)
{
    SelfRestarter restarter(argc, argv);
    QFile marker(markerPath);
    const bool firstRun = !marker.exists();
    if (!marker.open(QIODevice::Append))
        return 2;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    marker.write((QDir::currentPath() + QLatin1Char('|') + arguments.join(QLatin1Char('|')) + QLatin1Char('\n')).toUtf8());
    marker.close();
    if (firstRun) {
        QDir::setCurrent(QDir::rootPath());
        SelfRestarter::setRestartOnQuit(true);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString argument = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode == QLatin1String("wait")) {
        say("ready");
        return waitForEndOfInput();
    }
    if (mode == QLatin1String("ignore-term")) {
        std::signal(SIGTERM, SIG_IGN);
        say("ready");
        return waitForEndOfInput();
    }
    if (mode == QLatin1String("lock"))
        return holdLock(argument);
    if (mode == QLatin1String("checker"))
        return answerRunOnceQuestions(argc, argv, argument);
    if (mode == QLatin1String("restart"))
        return restartOnce(argc, argv, argument);
    std::fputs("usage: processhelper wait|ignore-term|lock PATH|checker NAME|restart MARKER [ARGS...]\n", stderr);
    return 2;
}
