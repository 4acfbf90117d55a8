/*
 * Checks which operations a component puts together from its archives, from a folder, from its
 * script and from direct calls, and with which arguments and values. Operations are only created
 * here and never performed, so target paths need not exist. initTestCase() registers the operation
 * types and the archives once for all tests, while init() gives each test a new core with its own
 * TargetDir value. Most tests then get a component "c" from component(), with or without a script,
 * and call operations(), which builds the list on first use.
 */
#include "binaryformatenginehandler.h"
#include "component.h"
#include "componenttree.h"
#include "corefixture.h"
#include "elevationfixture.h"
#include "fixturetools.h"
#include "extractarchiveoperation.h"
#include "licenseoperation.h"
#include "minimumprogressoperation.h"
#include "updateoperationfactory.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "testfilecontent.h"
#include "updateoperation.h"

#include <QtTest>

#include <memory>

using Vireo::Component;
using Vireo::PackageManagerCore;
using WrenUpdater::UpdateOperation;

// The operations a component makes from its archives, paths and script.
// Component "c" has installer://c/1.0data.7z (a 7z archive), its ".sha1"
// file and installer://c/readme.txt.
class tst_ComponentOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultRulesForArchivesAndFiles();
    void folderBecomesMkdirAndCopies();
    void scriptReplacesTheRules();
    void scriptAddsToTheBuiltInRules();
    void withoutAutoCreationOnlyWhatWasAdded();
    void licencesAddALicenseOperation();
    void unknownOperationAsksAndFails_data();
    void unknownOperationAsksAndFails();
    void operationValues();
    void operationsGoWithTheComponentUntilPerformed_data();
    void operationsGoWithTheComponentUntilPerformed();
    void pageValidatorAsksTheScript();
    void whileElevatedEveryOperationIsAdmin();

private:
    Component *component(const QString &script = QString());
    static QStringList names(const QList<UpdateOperation *> &operations);

    CoreFixture m_fixture;
    QTemporaryDir m_work;
    std::unique_ptr<VireoCreator::BinaryFormatEngineHandler> m_archives;
    std::unique_ptr<PackageManagerCore> m_core;
    QString m_target;
    // Numbers the script files. The work folder is shared by all tests, so the count goes on and
    // no script overwrites an earlier one.
    int m_scripts = 0;
};

void tst_ComponentOperations::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_work.isValid());
    // As the program's start registers them.
    WrenUpdater::UpdateOperationFactory &factory = WrenUpdater::UpdateOperationFactory::instance();
    // The factory is a single shared instance, and operations are looked up in it by these names,
    // so they have to be registered before the first component builds its list.
    factory.registerOperation<Vireo::ExtractArchiveOperation>(QStringLiteral("Extract"));
    factory.registerOperation<Vireo::MinimumProgressOperation>(QStringLiteral("MinimumProgress"));
    factory.registerOperation<Vireo::LicenseOperation>(QStringLiteral("License"));
    // A box nobody answers would stop the test.
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    const QByteArray archive = FixtureTools::make7zArchive(m_work.path(), { { "bin/tool", "payload" } });
    QVERIFY(!archive.isEmpty());
    QVERIFY(TestSupport::writeFileContent(m_work.filePath(QStringLiteral("data.7z")), archive));
    // The content is no real checksum. The tests only need the file to be listed among the
    // archives without getting an operation.
    QVERIFY(TestSupport::writeFileContent(m_work.filePath(QStringLiteral("data.7z.sha1")), "0123"));
    QVERIFY(TestSupport::writeFileContent(m_work.filePath(QStringLiteral("readme.txt")), "read me"));
    m_archives.reset(new VireoCreator::BinaryFormatEngineHandler);
    m_archives->registerArchive(QStringLiteral("installer://c/1.0data.7z"), m_work.filePath(QStringLiteral("data.7z")));
    m_archives->registerArchive(QStringLiteral("installer://c/1.0data.7z.sha1"),
                                m_work.filePath(QStringLiteral("data.7z.sha1")));
    m_archives->registerArchive(QStringLiteral("installer://c/readme.txt"),
                                m_work.filePath(QStringLiteral("readme.txt")));
    m_target = m_work.filePath(QStringLiteral("target"));
}

void tst_ComponentOperations::init()
{
    m_core.reset(m_fixture.newCore());
    // Replaces @TargetDir@ in operation arguments, which is why the expected paths start with
    // m_target.
    m_core->setValue(QStringLiteral("TargetDir"), m_target);
}

void tst_ComponentOperations::cleanup()
{
    m_core.reset();
}

// Makes "c", adds it to the core as a root component and, if a script is given, writes that to a
// file and evaluates it. Gives null when the file cannot be written, so tests with a script check
// the pointer first.
Component *tst_ComponentOperations::component(const QString &script)
{
    Component *component = newComponent(m_core.get(), QStringLiteral("c"));
    m_core->appendRootComponent(component);
    // Tests for null, not for empty: the default argument means no script, while an empty but
    // non-null string would still be evaluated.
    if (!script.isNull()) {
        const QString path = m_work.filePath(QStringLiteral("script%1.qs").arg(++m_scripts));
        // The constructor is put in front so that the scripts can assign to Component.prototype
        // without declaring it themselves.
        if (!TestSupport::writeFileContent(path, (QStringLiteral("function Component() {}\n") + script).toUtf8()))
            return nullptr;
        component->evaluateComponentScript(path);
    }
    return component;
}

QStringList tst_ComponentOperations::names(const QList<UpdateOperation *> &operations)
{
    QStringList result;
    for (const UpdateOperation *operation : operations)
        result << operation->name();
    return result;
}

void tst_ComponentOperations::defaultRulesForArchivesAndFiles()
{
    Component *c = component();
    QCOMPARE(c->archives(), (QStringList{ "installer://c/1.0data.7z", "installer://c/1.0data.7z.sha1",
                                          "installer://c/readme.txt" }));
    const QList<UpdateOperation *> operations = c->operations();
    // Three archives give two operations: the 7z file is extracted into the target, readme.txt is
    // copied there under its own name, and the .sha1 file is passed over. MinimumProgress is added
    // after them.
    QCOMPARE(names(operations), (QStringList{ "Extract", "Copy", "MinimumProgress" }));
    QCOMPARE(operations.at(0)->arguments(), (QStringList{ "installer://c/1.0data.7z", m_target }));
    QCOMPARE(operations.at(1)->arguments(), (QStringList{ "installer://c/readme.txt", m_target + "/readme.txt" }));
    // Made once.
    QCOMPARE(c->operations(), operations);
}

void tst_ComponentOperations::folderBecomesMkdirAndCopies()
{
    const QString folder = m_work.filePath(QStringLiteral("folder"));
    QVERIFY(FixtureTools::writeTree(folder, { { "one.txt", "1" }, { "sub/two.txt", "2" } }));
    Component *c = component();
    // Called before operations(), so what it adds stands ahead of the operations made from the
    // archives, and the first one is a Mkdir.
    c->createOperationsForPath(folder);
    const QList<UpdateOperation *> operations = c->operations();
    QCOMPARE(operations.first()->name(), QStringLiteral("Mkdir"));
    // One for the folder itself and one for "sub".
    QCOMPARE(names(operations).count(QStringLiteral("Mkdir")), 2);
    // Two files of the folder and readme.txt of the archives.
    QCOMPARE(names(operations).count(QStringLiteral("Copy")), 3);

    // A link back up the tree is not followed round.
    QVERIFY(QFile::link(folder, folder + QStringLiteral("/sub/loop")));
    // Not added to the core, so the test owns it.
    std::unique_ptr<Component> looping(newComponent(m_core.get(), QStringLiteral("loop")));
    looping->createOperationsForPath(folder);
    // The folder, "sub" and the link itself, which gets a Mkdir but is not entered. Following it
    // would lead back to the folder without end.
    QCOMPARE(names(looping->operations()).count(QStringLiteral("Mkdir")), 3);
}

void tst_ComponentOperations::scriptReplacesTheRules()
{
    Component *c = component(QStringLiteral(
        "Component.prototype.createOperations = function() { component.addOperation('Mkdir', '@TargetDir@/own'); };"));
    QVERIFY(c);
    const QList<UpdateOperation *> operations = c->operations();
    // The script's createOperations runs in place of the built-in one, so the archives give no
    // Extract or Copy. MinimumProgress is still added, as it does not come from that function.
    QCOMPARE(names(operations), (QStringList{ "Mkdir", "MinimumProgress" }));
    QCOMPARE(operations.first()->arguments(), QStringList{ m_target + "/own" });
}

void tst_ComponentOperations::scriptAddsToTheBuiltInRules()
{
    // Calls on "component" reach the built-in rules and not the script's own functions, so neither
    // function calls itself again. The built-in createOperations in turn asks the script's
    // createOperationsForArchive for each archive.
    Component *c = component(QStringLiteral(
        "Component.prototype.createOperations = function() {\n"
        "    component.createOperations();\n"
        "    component.addOperation('Mkdir', '@TargetDir@/more');\n"
        "};\n"
        "Component.prototype.createOperationsForArchive = function(archive) {\n"
        "    if (archive.indexOf('readme') >= 0) component.addOperation('Copy', archive, '@TargetDir@/READ');\n"
        "    else component.createOperationsForArchive(archive);\n"
        "};\n"));
    QVERIFY(c);
    QVERIFY(c->addOperation(QStringLiteral("Mkdir"), QStringLiteral("@TargetDir@/first")));
    const QList<UpdateOperation *> operations = c->operations();
    // In order: "first", added from C++ before the list was built; Extract by the built-in archive
    // rule; Copy by the script's rule for readme.txt; "more", added after the built-in rules
    // returned; and MinimumProgress at the end.
    QCOMPARE(names(operations), (QStringList{ "Mkdir", "Extract", "Copy", "Mkdir", "MinimumProgress" }));
    QCOMPARE(operations.at(2)->arguments().last(), m_target + "/READ");
    QCOMPARE(operations.at(3)->arguments(), QStringList{ m_target + "/more" });
}

void tst_ComponentOperations::withoutAutoCreationOnlyWhatWasAdded()
{
    // These lines stand outside any function and so run while the script is evaluated, before
    // operations() is called.
    Component *c = component(QStringLiteral(
        "component.autoCreateOperations = false;\n"
        "component.addOperation('Mkdir', '/a');\n"
        "component.addOperation('Copy', ['/b', '/c']);\n"));
    QVERIFY(c);
    QVERIFY(!c->autoCreateOperations());
    const QList<UpdateOperation *> operations = c->operations();
    // With automatic creation off neither the archive operations nor MinimumProgress are added.
    // Arguments may be given one by one or as an array.
    QCOMPARE(names(operations), (QStringList{ "Mkdir", "Copy" }));
    QCOMPARE(operations.at(1)->arguments(), (QStringList{ "/b", "/c" }));
}

void tst_ComponentOperations::licencesAddALicenseOperation()
{
    // Licences come with loading: a script-made component has none, so use
    // the loader's table through a component loaded from a metadata folder.
    const QString meta = m_work.filePath(QStringLiteral("meta"));
    QVERIFY(FixtureTools::writeTree(meta, { { "c/license.txt", "Terms" } }));
    Component *c = component();
    // The hash maps a licence title to a file name, and the file is looked up in the folder named
    // after the component, here meta/c/license.txt.
    c->loadDataFromPackage({ { "Name", "c" }, { "Licenses", QVariantHash{ { "Terms of use", "license.txt" } } } },
                           QUrl::fromLocalFile(meta));
    const QList<UpdateOperation *> operations = c->operations();
    // License comes after MinimumProgress, at the very end of the list.
    QCOMPARE(names(operations), (QStringList{ "Extract", "Copy", "MinimumProgress", "License" }));
    UpdateOperation *license = operations.last();
    // The operation carries the file name and the text read from the file; the title "Terms of
    // use" is not part of it.
    QCOMPARE(license->value(QStringLiteral("licenses")).toMap(), (QVariantMap{ { "license.txt", "Terms" } }));
    QCOMPARE(license->value(QStringLiteral("installer")).value<PackageManagerCore *>(), m_core.get());
    QCOMPARE(license->value(QStringLiteral("component")).toString(), QStringLiteral("c"));
}

void tst_ComponentOperations::unknownOperationAsksAndFails_data()
{
    QTest::addColumn<int>("answer");
    // The answer decides only this flag. In both rows the unknown operation is not added.
    QTest::addColumn<bool>("createdSuccessfully");
    QTest::newRow("ignore") << int(QMessageBox::Ignore) << true;
    QTest::newRow("abort") << int(QMessageBox::Abort) << false;
}

void tst_ComponentOperations::unknownOperationAsksAndFails()
{
    QFETCH(int, answer);
    QFETCH(bool, createdSuccessfully);
    // The answer is tied to the identifier of this one box and takes the place of the default set
    // in initTestCase(). It has to be set before operations() runs the script.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("OperationDoesNotExistError"),
                                                              QMessageBox::StandardButton(answer));
    // The result of addOperation is stored as a text value of the component, as that is how the
    // test can read it afterwards.
    Component *c = component(QStringLiteral(
        "Component.prototype.createOperations = function() {\n"
        "    component.setValue('Added', String(component.addOperation('NoSuchOperation', 'x')));\n"
        "};\n"));
    QVERIFY(c);
    // Has to come before operations(), which prints the message. Qt Test also fails the test if
    // the message never comes, so this proves the box was raised.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
        "created critical message box OperationDoesNotExistError: 'Error', Error: Operation NoSuchOperation does not "
        "exist")));
    QCOMPARE(names(c->operations()), QStringList{ "MinimumProgress" });
    QCOMPARE(c->value(QStringLiteral("Added")), QStringLiteral("false"));
    QCOMPARE(c->operationsCreatedSuccessfully(), createdSuccessfully);
}

void tst_ComponentOperations::operationValues()
{
    Component *c = component();
    // createOperation() only makes the operation and does not add it to the component, so the test
    // has to delete it.
    std::unique_ptr<UpdateOperation> deletion(c->createOperation(QStringLiteral("Delete"), { "@TargetDir@/x" }));
    QVERIFY(deletion);
    // Delete is marked as not to be undone, whereas the Copy further down does not have the value
    // at all.
    QCOMPARE(deletion->value(QStringLiteral("performUndo")), QVariant(false));
    QCOMPARE(deletion->arguments(), QStringList{ m_target + "/x" });
    QCOMPARE(deletion->value(QStringLiteral("component")).toString(), QStringLiteral("c"));
    QCOMPARE(deletion->value(QStringLiteral("installer")).value<PackageManagerCore *>(), m_core.get());
    std::unique_ptr<UpdateOperation> copy(c->createOperation(QStringLiteral("Copy"), { "a", "b" }));
    QVERIFY(!copy->hasValue(QStringLiteral("performUndo")));

    // Single parameters that were not given are skipped.
    QVERIFY(c->addOperation(QStringLiteral("Copy"), QStringLiteral("a"), QString(), QStringLiteral("b")));
    // The warning does not stop the call, which still returns true and marks the operation as
    // admin. Once RequiresAdminRights is set, the second call gives no warning.
    QTest::ignoreMessage(QtWarningMsg, "\"Component c uses addElevatedOperation in the script, but it does not have "
                                       "the needed RequiresAdminRights tag\"");
    QVERIFY(c->addElevatedOperation(QStringLiteral("Mkdir"), QStringList{ "/e" }));
    c->setValue(QStringLiteral("RequiresAdminRights"), QStringLiteral("true"));
    QVERIFY(c->addElevatedOperation(QStringLiteral("Mkdir"), QStringLiteral("/f")));
    // The three added by hand come first, so positions 0 to 2 are the Copy, "/e" and "/f", and the
    // archive operations follow.
    const QList<UpdateOperation *> operations = c->operations();
    QCOMPARE(operations.at(0)->arguments(), (QStringList{ "a", "b" }));
    QVERIFY(!operations.at(0)->value(QStringLiteral("admin")).toBool());
    QVERIFY(operations.at(1)->value(QStringLiteral("admin")).toBool());
    QVERIFY(operations.at(2)->value(QStringLiteral("admin")).toBool());
}

void tst_ComponentOperations::operationsGoWithTheComponentUntilPerformed_data()
{
    QTest::addColumn<bool>("performed");
    QTest::newRow("not performed") << false;
    QTest::newRow("performed") << true;
}

void tst_ComponentOperations::operationsGoWithTheComponentUntilPerformed()
{
    QFETCH(bool, performed);
    std::unique_ptr<Component> c(newComponent(m_core.get(), QStringLiteral("owner")));
    const QList<UpdateOperation *> operations = c->operations();
    QCOMPARE(names(operations), QStringList{ "MinimumProgress" });
    // The pointer becomes null when the object is deleted, which shows who freed the operation.
    // The cast is needed because a QPointer can only follow a QObject.
    QPointer<QObject> progress(dynamic_cast<QObject *>(operations.first()));
    QVERIFY(progress);
    if (performed)
        c->markInstallationPerformed();
    c.reset();
    QCOMPARE(progress.isNull(), !performed);
    if (performed)
        delete progress.data();
}

void tst_ComponentOperations::pageValidatorAsksTheScript()
{
    Component *c = component(QStringLiteral(
        "Component.prototype.accept = function() { return true; };\n"
        "Component.prototype.refuse = function() { return false; };\n"));
    QVERIFY(c);
    // Without a callback name the page counts as valid.
    QVERIFY(c->validatePage());
    c->setValidatorCallbackName(QStringLiteral("refuse"));
    QVERIFY(!c->validatePage());
    c->setValidatorCallbackName(QStringLiteral("accept"));
    QVERIFY(c->validatePage());
    // A name the script does not define counts as a refusal, not as a page without a validator.
    c->setValidatorCallbackName(QStringLiteral("missing"));
    QVERIFY(!c->validatePage());
}

void tst_ComponentOperations::whileElevatedEveryOperationIsAdmin()
{
    ElevationFixture elevation(QStringLiteral(KEELSON_PATH));
    QVERIFY(elevation.isValid());
    QVERIFY(elevation.activate());
    Component *c = component();
    // Has to run between activate() and deactivate(), as the operations get their admin mark when
    // they are made. They keep it afterwards, so the values can be read once the elevation has
    // ended.
    const QList<UpdateOperation *> operations = c->operations();
    elevation.deactivate();
    QCOMPARE(names(operations), (QStringList{ "Extract", "Copy", "MinimumProgress" }));
    // "c" has no RequiresAdminRights here, so the mark comes from the elevation alone.
    QVERIFY(operations.at(0)->value(QStringLiteral("admin")).toBool());
    QVERIFY(operations.at(1)->value(QStringLiteral("admin")).toBool());
}

QTEST_MAIN(tst_ComponentOperations)
#include "tst_componentoperations.moc"
