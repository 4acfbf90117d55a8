/*
 * Checks how the undo of the operation reports processes that are still alive. Two copies of the
 * helper program run from initTestCase() to cleanupTestCase(), and the tests in between share them
 * along with one core. The data rows hold placeholders for the process names, which the test swaps
 * for the real ones just before it sets the operation up.
 */
#include "corefixture.h"
#include "fakestopprocessforupdateoperation.h"
#include "helperprocess.h"
#include "packagemanagercore.h"

#include <QtTest>

#include <memory>

using Vireo::FakeStopProcessForUpdateOperation;
using Vireo::PackageManagerCore;

// Undo fails while a named process runs. The processes are copies of the
// test helper under names no other program has.
class tst_FakeStopProcessForUpdateOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void performDoesNothing();
    void undoNamesWhatStillRuns_data();
    void undoNamesWhatStillRuns();
    void wrongArgumentsOrNoCore();

private:
    // Returns true once the copy has answered "ready", so a later undo is sure to find it among
    // the running processes.
    bool startCopy(const QString &name);

    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    QTemporaryDir m_work;
    // Owned here as plain pointers; cleanupTestCase() kills and deletes them.
    QList<HelperProcess *> m_running;
    QString m_alpha;
    QString m_beta;
};

void tst_FakeStopProcessForUpdateOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_work.isValid());
    m_core.reset(m_fixture.newCore());
    // The process id keeps two simultaneous runs of this test from finding each other's helpers.
    const QString stamp = QString::number(QCoreApplication::applicationPid());
    m_alpha = QStringLiteral("orlostopalpha") + stamp;
    m_beta = QStringLiteral("orlostopbeta") + stamp;
    QVERIFY(startCopy(m_alpha));
    QVERIFY(startCopy(m_beta));
}

void tst_FakeStopProcessForUpdateOperation::cleanupTestCase()
{
    for (HelperProcess *process : qAsConst(m_running)) {
        process->killHard();
        delete process;
    }
    m_core.reset();
}

bool tst_FakeStopProcessForUpdateOperation::startCopy(const QString &name)
{
    const QString path = m_work.filePath(name);
    if (!QFile::copy(QString::fromLocal8Bit(ORLO_PROCESS_HELPER_PATH), path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto *process = new HelperProcess(path);
    // Listed before the start, so that cleanup also reaches a copy that never reports ready.
    m_running.append(process);
    return process->start({ QStringLiteral("wait") }) == QLatin1String("ready");
}

void tst_FakeStopProcessForUpdateOperation::performDoesNothing()
{
    FakeStopProcessForUpdateOperation operation;
    QCOMPARE(operation.name(), QStringLiteral("FakeStopProcessForUpdate"));
    // The named process is running and no core is set, yet perform has to succeed: both matter to
    // undo alone.
    operation.setArguments({ m_alpha });
    QVERIFY(operation.performOperation());
}

void tst_FakeStopProcessForUpdateOperation::undoNamesWhatStillRuns_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message");

    const QString bullet = QStringLiteral("\n   \u2022 ");
    // The argument is one comma-separated list; the empty name between the two commas must not
    // count as a process.
    QTest::newRow("neither runs") << "orlonotrunning1,,orlonotrunning2" << true << "";
    // One hit gives the singular wording and names just that process, without a bullet.
    QTest::newRow("second of two runs") << "orlonotrunning,,BETA" << false
                                        << "This process should be stopped before continuing: BETA";
    QTest::newRow("both run") << "ALPHA,BETA" << false
                              << "These processes should be stopped before continuing: " + bullet + "ALPHA" + bullet
                                     + "BETA";
    // The name matches whatever its case, and the message repeats the spelling of the argument,
    // not that of the process.
    QTest::newRow("by upper-case name") << "UPPER" << false
                                        << "This process should be stopped before continuing: UPPER";
}

void tst_FakeStopProcessForUpdateOperation::undoNamesWhatStillRuns()
{
    QFETCH(QString, argument);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    // UPPER has to come last: its replacement, ORLOSTOPALPHA plus the id, contains ALPHA and would
    // be replaced a second time.
    argument.replace(QStringLiteral("ALPHA"), m_alpha).replace(QStringLiteral("BETA"), m_beta)
        .replace(QStringLiteral("UPPER"), m_alpha.toUpper());
    message.replace(QStringLiteral("ALPHA"), m_alpha).replace(QStringLiteral("BETA"), m_beta)
        .replace(QStringLiteral("UPPER"), m_alpha.toUpper());

    FakeStopProcessForUpdateOperation operation;
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.get()));
    operation.setArguments({ argument });
    QCOMPARE(operation.undoOperation(), succeeds);
    QCOMPARE(operation.errorString(), message);
    QCOMPARE(operation.error(), succeeds ? int(FakeStopProcessForUpdateOperation::NoError)
                                         : int(FakeStopProcessForUpdateOperation::UserDefinedError));
}

void tst_FakeStopProcessForUpdateOperation::wrongArgumentsOrNoCore()
{
    FakeStopProcessForUpdateOperation operation;
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.get()));
    QVERIFY(!operation.undoOperation());
    QCOMPARE(operation.error(), int(FakeStopProcessForUpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(), QStringLiteral("Number of arguments does not match: one is required"));
    // Two names as two arguments are refused as well; several names belong in one argument,
    // separated by commas.
    operation.setArguments({ m_alpha, m_beta });
    QVERIFY(!operation.undoOperation());

    // The argument count is right here, so the missing "installer" value is what makes undo fail.
    FakeStopProcessForUpdateOperation withoutCore;
    withoutCore.setArguments({ m_alpha });
    QVERIFY(!withoutCore.undoOperation());
    QCOMPARE(withoutCore.errorString(), QStringLiteral("Could not get package manager core."));
}

QTEST_GUILESS_MAIN(tst_FakeStopProcessForUpdateOperation)
#include "tst_fakestopprocessforupdateoperation.moc"
