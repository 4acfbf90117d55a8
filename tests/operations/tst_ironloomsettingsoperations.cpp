/*
 * Runs the two Ironloom settings operations against a real ini file and compares its bytes after
 * perform and again after undo. One PackageManagerCore is shared by all tests; before every data
 * row init() gives it a fresh temporary folder and the path of the ini file. The operations get
 * that core as their "installer" value and learn the file from it, so the core has to be prepared
 * before an operation performs. The last pair of functions covers refused calls, where the exact
 * error text counts.
 */
#include "binaryformat.h"
#include "ironloomsettingsoperations.h"
#include "packagemanagercore.h"
#include "testfilecontent.h"

#include <QTemporaryDir>
#include <QtTest>

using Vireo::AddIronloomArrayValueOperation;
using Vireo::PackageManagerCore;
using Vireo::SetIronloomValueOperation;
using WrenUpdater::UpdateOperation;
using TestSupport::fileContent;
using TestSupport::writeFileContent;

class tst_IronloomSettingsOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void setValue_data();
    void setValue();
    void addArrayValue_data();
    void addArrayValue();
    void undoFindsTheFileBelowTheTarget();
    void failures_data();
    void failures();

private:
    // The operation gets the bare pointer inside a QVariant; m_core keeps ownership and must
    // outlive the operation.
    template<typename Operation>
    void attach(Operation *operation) { operation->setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data())); }

    // Replacing the folder object deletes the previous folder with everything the last row left in
    // it.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<PackageManagerCore> m_core;
    // Only a path: the file exists once a row writes it or perform creates it.
    QString m_file;
};

void tst_IronloomSettingsOperations::initTestCase()
{
    // Values set on this core survive from one row to the next until init() overwrites them.
    m_core.reset(new PackageManagerCore(Vireo::MagicInstallerMarker, {}));
}

void tst_IronloomSettingsOperations::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("Ironloom.ini"));
    // Set again for each row because some tests point this key elsewhere or empty it.
    m_core->setValue(QStringLiteral("IronloomInstallerSettingsFile"), m_file);
    m_core->setValue(QStringLiteral("TargetDir"), m_dir->path());
}

// QSettings writes a group that is literally named General as [%General], so the plain [General]
// of the first row shows that the key was set outside any group.
void tst_IronloomSettingsOperations::setValue_data()
{
    // Null means that no file is written beforehand, while QByteArray("") creates an empty one.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("afterPerform");
    QTest::addColumn<QByteArray>("afterUndo");

    // A null afterUndo: the file that perform made is gone again.
    QTest::newRow("General is the top level") << QByteArray() << QStringList({ "", "General", "key", "v" })
                                              << QByteArray("[General]\nkey=v\n") << QByteArray();
    QTest::newRow("another group") << QByteArray() << QStringList({ "", "Tools", "key", "v" })
                                   << QByteArray("[Tools]\nkey=v\n") << QByteArray();
    // The value is split at commas, blanks around a part go and empty parts are dropped: "a, b,,c"
    // becomes the list a, b, c, which QSettings joins with ", ".
    QTest::newRow("commas make a list") << QByteArray() << QStringList({ "", "Tools", "key", "a, b,,c" })
                                        << QByteArray("[Tools]\nkey=a, b, c\n") << QByteArray();
    // The file was there before perform, so undo may empty it but not delete it.
    QTest::newRow("a file that was there stays when empty") << QByteArray("") << QStringList({ "", "Tools", "key", "v" })
                                                            << QByteArray("[Tools]\nkey=v\n") << QByteArray("");
    // Undo has to put "old" back instead of removing the key, and x=1 must come through both steps
    // unchanged.
    QTest::newRow("undo brings the earlier value back")
        << QByteArray("[Tools]\nkey=old\nx=1\n") << QStringList({ "", "Tools", "key", "new" })
        << QByteArray("[Tools]\nkey=new\nx=1\n") << QByteArray("[Tools]\nkey=old\nx=1\n");
}

void tst_IronloomSettingsOperations::setValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, afterPerform);
    QFETCH(QByteArray, afterUndo);
    if (!before.isNull())
        QVERIFY(writeFileContent(m_file, before));

    SetIronloomValueOperation operation;
    operation.setArguments(arguments);
    attach(&operation);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(fileContent(m_file), afterPerform);
    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    // A null and an empty QByteArray compare equal, so only this check tells a deleted file from
    // an emptied one.
    QCOMPARE(QFileInfo::exists(m_file), !afterUndo.isNull());
    QCOMPARE(fileContent(m_file), afterUndo);
}

void tst_IronloomSettingsOperations::addArrayValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("afterPerform");
    QTest::addColumn<QByteArray>("afterUndo");

    // The layout of a QSettings array: entries count from 1 and "size" holds their number. Adding
    // "/c" must therefore write entry 3 and raise size from 2 to 3, and undo must take back both.
    const QByteArray two("[Kits]\nList\\1\\Path=/a\nList\\2\\Path=/b\nList\\size=2\n");
    QTest::newRow("added at the end") << two << "/c"
        << QByteArray("[Kits]\nList\\1\\Path=/a\nList\\2\\Path=/b\nList\\3\\Path=/c\nList\\size=3\n") << two;
    // "/a" is entry 1 already. Undo must leave it alone, since it was in the file before the
    // operation ran.
    QTest::newRow("present already: nothing written, nothing undone") << two << "/a" << two << two;
    QTest::newRow("a new array") << QByteArray() << "/c" << QByteArray("[Kits]\nList\\1\\Path=/c\nList\\size=1\n")
                                 << QByteArray();
}

void tst_IronloomSettingsOperations::addArrayValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(QByteArray, afterPerform);
    QFETCH(QByteArray, afterUndo);
    if (!before.isNull())
        QVERIFY(writeFileContent(m_file, before));

    AddIronloomArrayValueOperation operation;
    operation.setArguments({ QStringLiteral("Kits"), QStringLiteral("List"), QStringLiteral("Path"), value });
    attach(&operation);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(fileContent(m_file), afterPerform);
    // The mark tells undo whether there is anything to take back: it must be present after "/c",
    // which changed the bytes, and absent after "/a", which did not.
    QCOMPARE(operation.hasValue(QStringLiteral("ArrayValueSet")), afterPerform != before);
    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    QCOMPARE(QFileInfo::exists(m_file), !afterUndo.isNull());
    QCOMPARE(fileContent(m_file), afterUndo);
}

// Performs with the settings key set, then empties the key, so that undo has to find the same file
// from TargetDir.
void tst_IronloomSettingsOperations::undoFindsTheFileBelowTheTarget()
{
    const QString fallback = m_dir->filePath(QStringLiteral("Ironloom/share/ironloom/Fenwick/Ironloom.ini"));
    // Makes the folders only; the file is left for perform to create, which is why undo must
    // delete it.
    QVERIFY(QDir().mkpath(QFileInfo(fallback).path()));
    m_core->setValue(QStringLiteral("IronloomInstallerSettingsFile"), fallback);
    SetIronloomValueOperation operation;
    operation.setArguments({ QStringLiteral("/ignored"), QStringLiteral("General"), QStringLiteral("key"),
                             QStringLiteral("v") });
    attach(&operation);
    // Has to be announced before the call. QtTest fails the test if the message does not arrive,
    // so this also proves that the warning is given.
    QTest::ignoreMessage(QtWarningMsg, "Because of internal changes the first argument '/ignored' on "
                                       "'SetIronloomValue' operation is just ignored, please be aware of that.");
    QVERIFY(operation.performOperation());
    QCOMPARE(fileContent(fallback), QByteArray("[General]\nkey=v\n"));

    m_core->setValue(QStringLiteral("IronloomInstallerSettingsFile"), QString());
    // One announcement covers one message, and undo warns about the argument a second time.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is just ignored")));
    QVERIFY(operation.undoOperation());
    QVERIFY(!QFileInfo::exists(fallback));
}

void tst_IronloomSettingsOperations::failures_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withCore");
    // "file" is a marker that keeps the path from init(); any other text, the empty one included,
    // replaces it.
    QTest::addColumn<QString>("settingsFile");
    QTest::addColumn<QString>("message");

    // The two operations read these differently: "g" is the group for the first, but the array
    // name for the second, whose group is "".
    const QStringList four = { "", "g", "k", "v" };
    QTest::newRow("set, three arguments") << false << QStringList(four.mid(0, 3)) << true << "file"
        << "Invalid arguments in SetIronloomValue: 3 arguments given, exactly 4 expected (rootInstallPath, group, key, value).";
    QTest::newRow("add, five arguments") << true << QStringList(four + QStringList("x")) << true << "file"
        << "Invalid arguments in AddIronloomArrayValue: 5 arguments given, exactly 4 expected (group, arrayname, key, value).";
    QTest::newRow("set, no core") << false << four << false << "file"
        << "Needed installer object in \"SetIronloomValue\" operation is empty.";
    // The two operations quote names differently in their messages, and the comparison is exact.
    QTest::newRow("add, no core") << true << four << false << "file"
        << "Needed installer object in AddIronloomArrayValue operation is empty.";
    QTest::newRow("set, no file named") << false << four << true << ""
        << "There is no value set for 'IronloomInstallerSettingsFile' on the installer object.";
    QTest::newRow("add, no file named") << true << four << true << ""
        << "There is no value set for IronloomInstallerSettingsFile on the installer object.";
    // Nobody can create files in /proc/self, not even root, so the write fails whichever user runs
    // the test.
    QTest::newRow("set, write refused") << false << four << true << "/proc/self/Ironloom.ini"
        << "Could not access the settings file /proc/self/Ironloom.ini.";
    QTest::newRow("add, write refused") << true << four << true << "/proc/self/Ironloom.ini"
        << "Could not access the settings file /proc/self/Ironloom.ini.";
}

void tst_IronloomSettingsOperations::failures()
{
    QFETCH(bool, add);
    QFETCH(QStringList, arguments);
    QFETCH(bool, withCore);
    QFETCH(QString, settingsFile);
    QFETCH(QString, message);

    if (settingsFile != QLatin1String("file"))
        m_core->setValue(QStringLiteral("IronloomInstallerSettingsFile"), settingsFile);
    // The cast gives both branches of the conditional one common pointer type.
    QScopedPointer<UpdateOperation> operation(add ? static_cast<UpdateOperation *>(new AddIronloomArrayValueOperation)
                                                  : new SetIronloomValueOperation);
    operation->setArguments(arguments);
    if (withCore)
        operation->setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    QVERIFY(!operation->performOperation());
    QCOMPARE(operation->errorString(), message);
    // A refused perform must not leave the mark that would tell undo to remove a value.
    QVERIFY(!operation->hasValue(QStringLiteral("ArrayValueSet")));
}

QTEST_GUILESS_MAIN(tst_IronloomSettingsOperations)
#include "tst_ironloomsettingsoperations.moc"
