#ifndef EXCEPTIONGUARD_H
#define EXCEPTIONGUARD_H

#include <functional>

// Runs a mode; an exception that reaches this boundary is shown on standard
// error and turned into the exit code 1.
int runGuarded(const std::function<int()> &mode);

#endif // EXCEPTIONGUARD_H
