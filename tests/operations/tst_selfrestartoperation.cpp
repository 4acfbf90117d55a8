/*
 * Checks an operation that asks the running program to restart itself when it quits, and whose
 * undo restores the earlier request. The request is a flag behind static functions of
 * SelfRestarter, shared by the whole process, so cleanup() clears it after each test. init() gives
 * each row a fresh core and restarter; the operation receives the core as its "installer" value.
 */
#include "corefixture.h"
#include "packagemanagercore.h"
#include "selfrestarter.h"
#include "selfrestartoperation.h"

#include <QtTest>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::SelfRestartOperation;

// "SelfRestart" sets the restart request of the running maintenance tool and
// undo puts back the one before.
class tst_SelfRestartOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void performSetsAndUndoRestores_data();
    void performSetsAndUndoRestores();
    void failures_data();
    void failures();
    void withoutRestarterNothingIsRequested();

private:
    // Declared first and so destroyed last, after the core that was made from it.
    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<SelfRestarter> m_restarter;
};

void tst_SelfRestartOperation::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs with an unusable
    // fixture.
    QVERIFY(m_fixture.isValid());
}

void tst_SelfRestartOperation::init()
{
    m_core.reset(m_fixture.newCore());
    // argv takes writable char pointers, which a string literal is not. Being static, the text
    // outlives init().
    static char program[] = "/bin/true";
    char *argv[] = { program, nullptr };
    m_restarter.reset(new SelfRestarter(1, argv));
}

void tst_SelfRestartOperation::cleanup()
{
    // Never restart anything when the test ends.
    SelfRestarter::setRestartOnQuit(false);
    m_restarter.reset();
    m_core.reset();
}

// Both earlier states are covered: an undo that simply cleared the request would pass the first
// row and fail the second.
void tst_SelfRestartOperation::performSetsAndUndoRestores_data()
{
    QTest::addColumn<bool>("updater");
    QTest::addColumn<bool>("before");
    QTest::newRow("updater, not requested before") << true << false;
    QTest::newRow("package manager, requested before") << false << true;
}

void tst_SelfRestartOperation::performSetsAndUndoRestores()
{
    QFETCH(bool, updater);
    QFETCH(bool, before);
    if (updater)
        m_core->setUpdater();
    else
        m_core->setPackageManager();
    // Has to come before backup() and performOperation(), as this is the state that undo must find
    // again.
    SelfRestarter::setRestartOnQuit(before);

    SelfRestartOperation operation;
    // Hands over a plain pointer; m_core remains the owner and outlives the operation.
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.get()));
    operation.backup();
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QVERIFY(SelfRestarter::restartOnQuit());
    QVERIFY(operation.undoOperation());
    QCOMPARE(SelfRestarter::restartOnQuit(), before);
}

void tst_SelfRestartOperation::failures_data()
{
    QTest::addColumn<bool>("withCore");
    QTest::addColumn<bool>("updater");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    // The core is in updater mode here but is not handed over, so the missing object is the sole
    // reason to fail.
    QTest::newRow("no core") << false << true << QStringList() << int(SelfRestartOperation::UserDefinedError)
                             << "Installer object needed in 'SelfRestart' operation is empty.";
    // Neither setUpdater() nor setPackageManager() is called, so the core keeps the mode it was
    // created with.
    QTest::newRow("installer") << true << false << QStringList() << int(SelfRestartOperation::UserDefinedError)
                               << "Self Restart: Only valid within updater or packagemanager mode.";
    QTest::newRow("argument") << true << true << QStringList{ "x" } << int(SelfRestartOperation::InvalidArguments)
                              << "Self Restart: Invalid arguments";
}

void tst_SelfRestartOperation::failures()
{
    QFETCH(bool, withCore);
    QFETCH(bool, updater);
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);

    if (updater)
        m_core->setUpdater();
    SelfRestartOperation operation;
    if (withCore)
        operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.get()));
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), error);
    QCOMPARE(operation.errorString(), message);
    // cleanup() left the flag cleared, so a true value could only come from the failed operation.
    QVERIFY(!SelfRestarter::restartOnQuit());
}

void tst_SelfRestartOperation::withoutRestarterNothingIsRequested()
{
    // Core, mode and arguments are all valid, so the failure is due to the missing restarter
    // alone. Undo still succeeds after it.
    m_restarter.reset();
    m_core->setUpdater();
    SelfRestartOperation operation;
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.get()));
    operation.backup();
    QVERIFY(!operation.performOperation());
    QVERIFY(operation.undoOperation());
}

QTEST_GUILESS_MAIN(tst_SelfRestartOperation)
#include "tst_selfrestartoperation.moc"
