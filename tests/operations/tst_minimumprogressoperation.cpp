/*
 * Checks that the operation reports full progress, 1.0, once on perform and once on undo, even
 * with an argument set.
 */
#include "minimumprogressoperation.h"

#include <QtTest>

#include <QSignalSpy>

using Vireo::MinimumProgressOperation;

class tst_MinimumProgressOperation : public QObject
{
    Q_OBJECT

private slots:
    void reportsFullProgressBothWays();
};

void tst_MinimumProgressOperation::reportsFullProgressBothWays()
{
    MinimumProgressOperation operation;
    QCOMPARE(operation.name(), QStringLiteral("MinimumProgress"));
    QSignalSpy progress(&operation, &MinimumProgressOperation::progressChanged);
    operation.setArguments({ QStringLiteral("ignored") });
    QVERIFY(operation.performOperation());
    QVERIFY(operation.undoOperation());
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toDouble(), 1.0);
    QCOMPARE(progress.at(1).at(0).toDouble(), 1.0);
    // indexOfSignal() gives -1 for an unknown signature, so this fixes the parameter type too,
    // which string-based connections depend on.
    QVERIFY(operation.metaObject()->indexOfSignal("progressChanged(double)") >= 0);
}

QTEST_GUILESS_MAIN(tst_MinimumProgressOperation)
#include "tst_minimumprogressoperation.moc"
