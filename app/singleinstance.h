#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

class QString;
class RunOnceChecker;

// The GUI's single-instance rule. Another copy that holds the lock file runs
// for real: the answer is false and this copy should quit. A copy without the
// lock is one that is ending (an old maintenance tool after an update): wait,
// without limit, until it is gone, and answer true. Standard error says why
// this copy quits or waits.
bool waitUntilOnlyCopy(RunOnceChecker &checker);

// True when another copy of this executable runs; standard error then says
// that `undone` (what this copy was asked to do) is left undone.
bool leaveToRunningCopy(RunOnceChecker &checker, const QString &undone);

#endif // SINGLEINSTANCE_H
