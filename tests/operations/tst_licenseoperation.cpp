/*
 * Performs and undoes the licence operation in a target folder of its own for each run, then looks
 * at the files on disk, the recorded arguments and the error state. init() makes the core and
 * tells it the target, and newOperation() hands the texts and that core to the operation as named
 * values. Perform records the folder it wrote to, and undo works from that record, also in an
 * operation restored from XML. cleanup() switches elevation off before it drops the core.
 */
#include "corefixture.h"
#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "licenseoperation.h"
#include "packagemanagercore.h"
#include "testfilecontent.h"

#include <QtTest>

#include <QDomDocument>

#include <memory>

using TestSupport::fileContent;
using TestSupport::writeFileContent;
using Vireo::LicenseOperation;
using Vireo::PackageManagerCore;

// "License" writes the licence texts into <target>/Licenses and removes them
// again, never touching a file outside that folder.
class tst_LicenseOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writesEachTextAndRecordsTheFolder_data() { ElevationFixture::addModes(); }
    void writesEachTextAndRecordsTheFolder();
    void performAgainOverwrites();
    void undoKeepsFolderWithOtherFiles();
    void undoOfRestoredOperationNeedsNoCore();
    void undoWithoutFolderDeletesNothing();
    void namesWithFolderPartsAreRefused_data();
    void namesWithFolderPartsAreRefused();
    void failures_data();
    void failures();

private:
    std::unique_ptr<LicenseOperation> newOperation(const QVariantMap &licenses);
    QString licenseFolder() const { return m_target.filePath(QStringLiteral("Licenses")); }

    // Declared before m_core, so it is destroyed after the core it made.
    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    QTemporaryDir m_work;
    QDir m_target;
};

void tst_LicenseOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

void tst_LicenseOperation::init()
{
    m_core.reset(m_fixture.newCore());
    QVERIFY(m_work.isValid());
    // m_work lives as long as the test object, so the counter has to outlast each call: the runs
    // get target1, target2 and so on, and files left by a failed run cannot reach the next.
    static int run = 0;
    m_target = QDir(m_work.filePath(QStringLiteral("target%1").arg(++run)));
    QVERIFY(QDir().mkpath(m_target.path()));
    m_core->setValue(QStringLiteral("TargetDir"), m_target.path());
}

void tst_LicenseOperation::cleanup()
{
    // Done here because a failed check leaves the test function early, which would otherwise keep
    // the client elevated for the next test.
    FSEngineClientHandler::instance().setActive(false);
    m_core.reset();
}

std::unique_ptr<LicenseOperation> tst_LicenseOperation::newOperation(const QVariantMap &licenses)
{
    std::unique_ptr<LicenseOperation> operation(new LicenseOperation);
    operation->setValue(QStringLiteral("licenses"), licenses);
    // A bare pointer, valid until cleanup() resets m_core; operations must not outlive the test
    // function.
    operation->setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.get()));
    return operation;
}

void tst_LicenseOperation::writesEachTextAndRecordsTheFolder()
{
    QFETCH(bool, elevated);
    // After the core: making a core sets the elevation client up afresh.
    ElevationFixture elevation(QStringLiteral(KEELSON_PATH));
    if (elevated)
        QVERIFY(elevation.activate());
    const auto operation = newOperation({ { "b.txt", "second" }, { "a.txt", "first\nline" } });
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
    // Perform leaves the folder it used as the only argument, which is what undo later relies on.
    QCOMPARE(operation->arguments(), QStringList{ licenseFolder() });
    QCOMPARE(QDir(licenseFolder()).entryList(QDir::Files), (QStringList{ "a.txt", "b.txt" }));
    QCOMPARE(fileContent(licenseFolder() + QStringLiteral("/a.txt")), QByteArray("first\nline"));

    QVERIFY(operation->undoOperation());
    // Undo takes the folder too once it is empty.
    QVERIFY(!QFileInfo::exists(licenseFolder()));
    // Neither perform nor undo may change the elevation mode it was started in.
    QCOMPARE(FSEngineClientHandler::instance().isActive(), elevated);
}

void tst_LicenseOperation::performAgainOverwrites()
{
    const auto operation = newOperation({ { "a.txt", "short" } });
    QVERIFY(QDir().mkpath(licenseFolder()));
    // The old text has 22 bytes and the new one 5; writing without truncating would leave the last
    // 17 bytes behind "short".
    QVERIFY(writeFileContent(licenseFolder() + QStringLiteral("/a.txt"), "a much longer old text"));
    QVERIFY(operation->performOperation());
    // The second run meets the file that the first one wrote and must overwrite it as well.
    QVERIFY(operation->performOperation());
    QCOMPARE(fileContent(licenseFolder() + QStringLiteral("/a.txt")), QByteArray("short"));
}

void tst_LicenseOperation::undoKeepsFolderWithOtherFiles()
{
    const auto operation = newOperation({ { "a.txt", "text" } });
    QVERIFY(operation->performOperation());
    // This file is not among the licence names, so undo must keep it and with it the folder.
    QVERIFY(writeFileContent(licenseFolder() + QStringLiteral("/other.txt"), "kept"));
    QVERIFY(operation->undoOperation());
    QCOMPARE(QDir(licenseFolder()).entryList(QDir::Files), QStringList{ "other.txt" });
}

void tst_LicenseOperation::undoOfRestoredOperationNeedsNoCore()
{
    const auto operation = newOperation({ { "a.txt", "text" } });
    QVERIFY(operation->performOperation());
    // Removed before toXml(), so the restored operation has no core to ask and must get names and
    // folder from the XML.
    operation->clearValue(QStringLiteral("installer"));
    LicenseOperation restored;
    QVERIFY(restored.fromXml(operation->toXml()));
    QVERIFY(restored.undoOperation());
    QVERIFY(!QFileInfo::exists(licenseFolder() + QStringLiteral("/a.txt")));
}

void tst_LicenseOperation::undoWithoutFolderDeletesNothing()
{
    // Without the recorded folder the names would be joined to "" and name
    // files of the root folder.
    const QString name = QStringLiteral("orlo-license-undo-probe-%1.txt").arg(QCoreApplication::applicationPid());
    const QString probe = QDir::rootPath() + name;
    if (!writeFileContent(probe, "not a licence"))
        QSKIP("The root folder is not writable here.");
    // Perform is not called, so no folder has been recorded when undo runs.
    const auto operation = newOperation({ { name, "text" } });
    const bool undone = operation->undoOperation();
    const bool kept = QFileInfo::exists(probe);
    // The probe is deleted before the checks, because a failing QVERIFY returns at once and would
    // leave it in the root folder.
    QFile::remove(probe);
    QVERIFY(undone);
    QVERIFY(kept);
}

void tst_LicenseOperation::namesWithFolderPartsAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../escaped.txt";
    QTest::newRow("absolute") << "/tmp/escaped.txt";
    // On Unix a backslash is an ordinary character in a file name; it is refused there all the
    // same.
    QTest::newRow("backslash") << "..\\escaped.txt";
    // Holds no separator, so a check for separators alone would let it pass.
    QTest::newRow("dot dot") << "..";
}

void tst_LicenseOperation::namesWithFolderPartsAreRefused()
{
    QFETCH(QString, name);
    const auto operation = newOperation({ { name, "text" } });
    QVERIFY(!operation->performOperation());
    QCOMPARE(operation->error(), int(WrenUpdater::UpdateOperation::UserDefinedError));
    QVERIFY(operation->errorString().startsWith(QStringLiteral("Can not write license file: ")));
    // "../escaped.txt" joined to the Licenses folder would land here, directly in the target.
    QVERIFY(!QFileInfo::exists(m_target.filePath(QStringLiteral("escaped.txt"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escaped.txt")));

    // Undo of such a name removes nothing outside the folder either.
    QVERIFY(writeFileContent(m_target.filePath(QStringLiteral("escaped.txt")), "keep"));
    // Undo still reports success; a refused name is no reason to fail.
    QVERIFY(operation->undoOperation());
    QVERIFY(QFileInfo::exists(m_target.filePath(QStringLiteral("escaped.txt"))));
}

void tst_LicenseOperation::failures_data()
{
    QTest::addColumn<bool>("withTexts");
    QTest::addColumn<bool>("withCore");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<QString>("message");

    QTest::newRow("perform without texts") << false << true << false << "No license files found to copy.";
    QTest::newRow("perform without core") << true << false << false
                                          << "Needed installer object in License operation is empty.";
    // An empty set of texts fails undo, whereas a missing folder record, tested above, does not.
    QTest::newRow("undo without texts") << false << true << true << "No license files found to delete.";
}

void tst_LicenseOperation::failures()
{
    QFETCH(bool, withTexts);
    QFETCH(bool, withCore);
    QFETCH(bool, undo);
    QFETCH(QString, message);

    // Without texts the "licenses" value is still set, but to an empty map.
    const auto operation = newOperation(withTexts ? QVariantMap{ { "a.txt", "text" } } : QVariantMap());
    if (!withCore)
        operation->clearValue(QStringLiteral("installer"));
    QVERIFY(!(undo ? operation->undoOperation() : operation->performOperation()));
    QCOMPARE(operation->error(), int(WrenUpdater::UpdateOperation::UserDefinedError));
    QCOMPARE(operation->errorString(), message);
}

QTEST_GUILESS_MAIN(tst_LicenseOperation)
#include "tst_licenseoperation.moc"
