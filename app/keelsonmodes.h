#ifndef KEELSONMODES_H
#define KEELSONMODES_H

#include <QString>
#include <QStringList>

class RunOnceChecker;

// The modes of keelson, one function each, tried by main() in a fixed order.
// Each returns the process's exit code; argc and argv go to the mode's
// application object.
namespace KeelsonModes {

int help();
int version();
int elevatedServer(int &argc, char **argv, const QStringList &arguments);
int updateCheck(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce);
int operationRunner(int &argc, char **argv, const QStringList &arguments);
int selfUpdate(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce);
int dumpBinaryContent(int &argc, char **argv, const QStringList &arguments);
int gui(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce);

bool hasVerboseOption(const QStringList &arguments);

// For a mode or a step whose subsystem is not part of this build: says so on
// standard error and returns 1, so that nothing pretends to have succeeded.
int reportUnavailable(const QString &what);

} // namespace KeelsonModes

#endif // KEELSONMODES_H
