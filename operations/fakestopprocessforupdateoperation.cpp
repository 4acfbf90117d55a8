/*
 * Makes an undo wait for processes to end: the comma-separated argument is reduced to the names
 * that the core, taken from the "installer" value, reports as running, and any left over become
 * the error.
 */
#include "fakestopprocessforupdateoperation.h"

#include "packagemanagercore.h"

namespace Vireo {

FakeStopProcessForUpdateOperation::FakeStopProcessForUpdateOperation()
{
    setName(QStringLiteral("FakeStopProcessForUpdate"));
}

bool FakeStopProcessForUpdateOperation::undoOperation()
{
    setError(NoError);
    if (arguments().size() != 1) {
        setError(InvalidArguments, tr("Number of arguments does not match: one is required"));
        return false;
    }
    PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    if (!core) {
        setError(UserDefinedError, tr("Could not get package manager core."));
        return false;
    }

    // "a,,b" gives two names, and an argument without names gives none, so that undo succeeds.
    QStringList running = arguments().first().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Goes backwards, since removeAt() then shifts only entries already checked.
    for (int i = running.size() - 1; i >= 0; --i) {
        if (!core->isProcessRunning(running.at(i)))
            running.removeAt(i);
    }
    if (running.isEmpty())
        return true;
    if (running.size() == 1) {
        setError(UserDefinedError, tr("This process should be stopped before continuing: %1").arg(running.first()));
        return false;
    }
    // join() sets the separator between names only, so the first name gets its own.
    const QString separator = QStringLiteral("\n   \u2022 ");
    setError(UserDefinedError, tr("These processes should be stopped before continuing: %1")
                                   .arg(separator + running.join(separator)));
    return false;
}

} // namespace Vireo
