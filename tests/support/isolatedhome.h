#ifndef ISOLATEDHOME_H
#define ISOLATEDHOME_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// Keeps what a keelson run writes out of the developer's own folders.
namespace IsolatedHome {

// Makes home's "work" folder (the run's working folder) and its private "runtime" folder.
bool create(const QString &home);

// Points the process's home, XDG folders, temporary folder and registry store
// into home and starts it in home's "work" folder.
void apply(QProcess &process, const QString &home);

struct Result
{
    int exitCode = -1; // -1 also when the program crashed or hung
    QByteArray standardOutput;
    QByteArray standardError;
};

// Copies the program into folder (made when missing) under its own file name and
// returns the copy's path, empty on failure. The run-once check counts processes
// by executable path: runs of a private copy neither see other tests' runs of
// the shared program nor are seen by them.
QString privateCopy(const QString &program, const QString &folder);

// Runs a program to its end (killed after 30 s) with apply()'s settings.
Result run(const QString &program, const QStringList &arguments, const QString &home);

} // namespace IsolatedHome

#endif // ISOLATEDHOME_H
