#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

class RunOnceChecker;

// The GUI's single-instance rule. Another copy that holds the lock file runs
// for real: the answer is false and this copy should quit. A copy without the
// lock is one that is ending (an old maintenance tool after an update): wait,
// without limit, until it is gone, and answer true.
bool waitUntilOnlyCopy(RunOnceChecker &checker);

#endif // SINGLEINSTANCE_H
