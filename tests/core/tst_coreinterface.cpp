/*
 * Pins down the interface that scripts reach through the installer object. One part compares the
 * core's meta-object with a fixed table, entry by entry and then by its totals; the other
 * evaluates short scripts and looks at the core, its signals or the script result. Every test
 * starts with a new core and a new engine bound to it, made in that order by init(). A change to
 * the declarations in the core's header therefore has to be followed in the table, in the limits
 * between the kinds of entries and in the counts.
 */
#include "adminauthorization.h"
#include "error.h"
#include "messageboxhandler.h"
#include "corefixture.h"
#include "packagemanagercore.h"
#include "scriptengine.h"

#include <QtTest>

#include <QMetaMethod>
#include <QSignalSpy>

using Vireo::PackageManagerCore;

// Receives the validator signal through a slot, in place of a QSignalSpy. Each signal adds three
// strings to the list: whether a component was passed, the page name and the callback name. The
// component is only compared with null, so its class needs no definition here.
class ValidatorRequests : public QObject
{
    Q_OBJECT

public:
    QStringList requests;

public slots:
    void record(Vireo::Component *component, const QString &name, const QString &callbackName)
    {
        requests << (component ? QStringLiteral("component") : QStringLiteral("none")) << name << callbackName;
    }
};

// The core as scripts see it: its meta-object entry by entry, and the entries
// that only relay to the wizard or are not yet backed by their workflows.
class tst_CoreInterface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void metaObjectEntries_data();
    void metaObjectEntries();
    void metaObjectShape();
    void statusPropertyIsReadOnly();

    void valuesFromScripts();
    void componentLookupBeforeComponents();
    void failedElevationIsAScriptError();
    void wizardRequests();

private:
    QScriptValue evaluate(const QString &program);

    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    // Set by init() for each test, because an engine works with the one core it was made for.
    Vireo::ScriptEngine *m_engine = nullptr;
};

void tst_CoreInterface::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

// The core has to exist first, since the engine's constructor takes its address.
void tst_CoreInterface::init()
{
    m_core.reset(m_fixture.newCore());
    m_engine = new Vireo::ScriptEngine(m_core.get());
}

void tst_CoreInterface::cleanup()
{
    m_core.reset();
}

QScriptValue tst_CoreInterface::evaluate(const QString &program)
{
    return evaluateScript(m_engine, program);
}

// One row for each method the core itself declares, in the order moc writes them: signals, then
// slots, then invokable methods, each group in order of declaration. The index counts from the
// core's first entry, without those of QObject. A new function in the middle moves every later row
// by one. The number in the row's name keeps overloads such as the three of execute() apart.
void tst_CoreInterface::metaObjectEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("returnType");
    QTest::addColumn<QString>("parameterNames");

    QTest::newRow("0 aboutCalculateComponentsToInstall") << 0 << "aboutCalculateComponentsToInstall()" << "void" << "";
    QTest::newRow("1 componentAdded") << 1 << "componentAdded(Vireo::Component*)" << "void" << "comp";
    QTest::newRow("2 rootComponentsAdded") << 2 << "rootComponentsAdded(QList<Vireo::Component*>)" << "void" << "components";
    QTest::newRow("3 updaterComponentsAdded") << 3 << "updaterComponentsAdded(QList<Vireo::Component*>)" << "void" << "components";
    QTest::newRow("4 componentsAboutToBeCleared") << 4 << "componentsAboutToBeCleared()" << "void" << "";
    QTest::newRow("5 valueChanged") << 5 << "valueChanged(QString,QString)" << "void" << "key,value";
    // Enum parameters appear with their full scope, as they do in the notify signal of the status
    // property.
    QTest::newRow("6 statusChanged") << 6 << "statusChanged(Vireo::PackageManagerCore::Status)" << "void" << "";
    QTest::newRow("7 currentPageChanged") << 7 << "currentPageChanged(int)" << "void" << "page";
    QTest::newRow("8 finishButtonClicked") << 8 << "finishButtonClicked()" << "void" << "";
    QTest::newRow("9 metaJobInfoMessage") << 9 << "metaJobInfoMessage(QString)" << "void" << "message";
    QTest::newRow("10 startAllComponentsReset") << 10 << "startAllComponentsReset()" << "void" << "";
    QTest::newRow("11 finishAllComponentsReset") << 11 << "finishAllComponentsReset(QList<Vireo::Component*>)" << "void" << "rootComponents";
    QTest::newRow("12 startUpdaterComponentsReset") << 12 << "startUpdaterComponentsReset()" << "void" << "";
    QTest::newRow("13 finishUpdaterComponentsReset") << 13 << "finishUpdaterComponentsReset(QList<Vireo::Component*>)" << "void" << "componentsWithUpdates";
    QTest::newRow("14 installationStarted") << 14 << "installationStarted()" << "void" << "";
    QTest::newRow("15 installationInterrupted") << 15 << "installationInterrupted()" << "void" << "";
    QTest::newRow("16 installationFinished") << 16 << "installationFinished()" << "void" << "";
    QTest::newRow("17 updateFinished") << 17 << "updateFinished()" << "void" << "";
    QTest::newRow("18 uninstallationStarted") << 18 << "uninstallationStarted()" << "void" << "";
    QTest::newRow("19 uninstallationFinished") << 19 << "uninstallationFinished()" << "void" << "";
    QTest::newRow("20 titleMessageChanged") << 20 << "titleMessageChanged(QString)" << "void" << "title";
    // The signal carries the enum WizardPage, while the invokable addWizardPage() takes the page
    // as an int.
    QTest::newRow("21 wizardPageInsertionRequested") << 21 << "wizardPageInsertionRequested(QWidget*,Vireo::PackageManagerCore::WizardPage)" << "void" << "widget,page";
    QTest::newRow("22 wizardPageRemovalRequested") << 22 << "wizardPageRemovalRequested(QWidget*)" << "void" << "widget";
    QTest::newRow("23 wizardWidgetInsertionRequested") << 23 << "wizardWidgetInsertionRequested(QWidget*,Vireo::PackageManagerCore::WizardPage)" << "void" << "widget,page";
    QTest::newRow("24 wizardWidgetRemovalRequested") << 24 << "wizardWidgetRemovalRequested(QWidget*)" << "void" << "widget";
    // The order is visible, then page, the reverse of setDefaultPageVisible(), which emits it. A
    // receiver that mixes them up would still compile, since bool and int convert into each other.
    QTest::newRow("25 wizardPageVisibilityChangeRequested") << 25 << "wizardPageVisibilityChangeRequested(bool,int)" << "void" << "visible,page";
    // The validator test connects to this signal by its text, so a changed parameter list has to
    // be followed there as well.
    QTest::newRow("26 setValidatorForCustomPageRequested") << 26 << "setValidatorForCustomPageRequested(Vireo::Component*,QString,QString)" << "void" << "component,name,callbackName";
    QTest::newRow("27 setAutomatedPageSwitchEnabled") << 27 << "setAutomatedPageSwitchEnabled(bool)" << "void" << "request";
    QTest::newRow("28 coreNetworkSettingsChanged") << 28 << "coreNetworkSettingsChanged()" << "void" << "";
    QTest::newRow("29 guiObjectChanged") << 29 << "guiObjectChanged(QObject*)" << "void" << "gui";
    // The slots begin here and take the indexes 30 to 38.
    QTest::newRow("30 runInstaller") << 30 << "runInstaller()" << "bool" << "";
    QTest::newRow("31 runUninstaller") << 31 << "runUninstaller()" << "bool" << "";
    QTest::newRow("32 runPackageUpdater") << 32 << "runPackageUpdater()" << "bool" << "";
    QTest::newRow("33 interrupt") << 33 << "interrupt()" << "void" << "";
    QTest::newRow("34 setCanceled") << 34 << "setCanceled()" << "void" << "";
    QTest::newRow("35 languageChanged") << 35 << "languageChanged()" << "void" << "";
    QTest::newRow("36 setCompleteUninstallation") << 36 << "setCompleteUninstallation(bool)" << "void" << "complete";
    QTest::newRow("37 cancelMetaInfoJob") << 37 << "cancelMetaInfoJob()" << "void" << "";
    QTest::newRow("38 componentsToInstallNeedsRecalculation") << 38 << "componentsToInstallNeedsRecalculation()" << "void" << "";
    // From here to the end the entries are plain invokable methods, indexes 39 to 91.
    QTest::newRow("39 setDependsOnLocalInstallerBinary") << 39 << "setDependsOnLocalInstallerBinary()" << "void" << "";
    QTest::newRow("40 localInstallerBinaryUsed") << 40 << "localInstallerBinaryUsed()" << "bool" << "";
    // moc lists a function with default arguments once for each length it can be called with, the
    // longest first. So execute() takes three entries in a row, and a further default argument
    // would add one and shift all that follow.
    QTest::newRow("41 execute") << 41 << "execute(QString,QStringList,QString)" << "QVariantList" << "program,arguments,stdIn";
    QTest::newRow("42 execute") << 42 << "execute(QString,QStringList)" << "QVariantList" << "program,arguments";
    QTest::newRow("43 execute") << 43 << "execute(QString)" << "QVariantList" << "program";
    QTest::newRow("44 executeDetached") << 44 << "executeDetached(QString,QStringList,QString)" << "bool" << "program,arguments,workingDirectory";
    QTest::newRow("45 executeDetached") << 45 << "executeDetached(QString,QStringList)" << "bool" << "program,arguments";
    QTest::newRow("46 executeDetached") << 46 << "executeDetached(QString)" << "bool" << "program";
    QTest::newRow("47 environmentVariable") << 47 << "environmentVariable(QString)" << "QString" << "name";
    QTest::newRow("48 operationExists") << 48 << "operationExists(QString)" << "bool" << "name";
    QTest::newRow("49 performOperation") << 49 << "performOperation(QString,QStringList)" << "bool" << "name,arguments";
    QTest::newRow("50 versionMatches") << 50 << "versionMatches(QString,QString)" << "bool" << "version,requirement";
    // Static functions of the class get entries like any other, so scripts can call them on the
    // installer object.
    QTest::newRow("51 findLibrary") << 51 << "findLibrary(QString,QStringList)" << "QString" << "name,paths";
    QTest::newRow("52 findLibrary") << 52 << "findLibrary(QString)" << "QString" << "name";
    QTest::newRow("53 findPath") << 53 << "findPath(QString,QStringList)" << "QString" << "name,paths";
    QTest::newRow("54 findPath") << 54 << "findPath(QString)" << "QString" << "name";
    QTest::newRow("55 setKeelsonBinary") << 55 << "setKeelsonBinary(QString)" << "void" << "path";
    QTest::newRow("56 containsValue") << 56 << "containsValue(QString)" << "bool" << "key";
    // The return type and the parameter types are listed without const and reference signs,
    // because moc normalises them: a const QString & reads as QString.
    QTest::newRow("57 setValue") << 57 << "setValue(QString,QString)" << "void" << "key,value";
    QTest::newRow("58 value") << 58 << "value(QString,QString)" << "QString" << "key,defaultValue";
    QTest::newRow("59 value") << 59 << "value(QString)" << "QString" << "key";
    QTest::newRow("60 sharedFlag") << 60 << "sharedFlag(QString)" << "bool" << "key";
    QTest::newRow("61 setSharedFlag") << 61 << "setSharedFlag(QString,bool)" << "void" << "key,value";
    QTest::newRow("62 setSharedFlag") << 62 << "setSharedFlag(QString)" << "void" << "key";
    QTest::newRow("63 addUserRepositories") << 63 << "addUserRepositories(QStringList)" << "void" << "repositories";
    QTest::newRow("64 setTemporaryRepositories") << 64 << "setTemporaryRepositories(QStringList,bool)" << "void" << "repositories,replace";
    QTest::newRow("65 setTemporaryRepositories") << 65 << "setTemporaryRepositories(QStringList)" << "void" << "repositories";
    QTest::newRow("66 autoAcceptMessageBoxes") << 66 << "autoAcceptMessageBoxes()" << "void" << "";
    QTest::newRow("67 autoRejectMessageBoxes") << 67 << "autoRejectMessageBoxes()" << "void" << "";
    // The button is a plain int, so scripts can pass QMessageBox constants and the signature does
    // not depend on that enum.
    QTest::newRow("68 setMessageBoxAutomaticAnswer") << 68 << "setMessageBoxAutomaticAnswer(QString,int)" << "void" << "identifier,button";
    QTest::newRow("69 isFileExtensionRegistered") << 69 << "isFileExtensionRegistered(QString)" << "bool" << "extension";
    QTest::newRow("70 fileExists") << 70 << "fileExists(QString)" << "bool" << "filePath";
    QTest::newRow("71 updaterComponentCount") << 71 << "updaterComponentCount()" << "int" << "";
    // The table has setters for the uninstaller, the updater and the package manager, but none for
    // the installer; scripts can only ask for that mode.
    QTest::newRow("72 isInstaller") << 72 << "isInstaller()" << "bool" << "";
    QTest::newRow("73 isOfflineOnly") << 73 << "isOfflineOnly()" << "bool" << "";
    QTest::newRow("74 setUninstaller") << 74 << "setUninstaller()" << "void" << "";
    QTest::newRow("75 isUninstaller") << 75 << "isUninstaller()" << "bool" << "";
    QTest::newRow("76 setUpdater") << 76 << "setUpdater()" << "void" << "";
    QTest::newRow("77 isUpdater") << 77 << "isUpdater()" << "bool" << "";
    QTest::newRow("78 setPackageManager") << 78 << "setPackageManager()" << "void" << "";
    QTest::newRow("79 isPackageManager") << 79 << "isPackageManager()" << "bool" << "";
    QTest::newRow("80 gainAdminRights") << 80 << "gainAdminRights()" << "bool" << "";
    QTest::newRow("81 dropAdminRights") << 81 << "dropAdminRights()" << "void" << "";
    // The name comes from Qt's type system and not from the header's spelling: a function declared
    // with quint64 would also be listed as qulonglong.
    QTest::newRow("82 requiredDiskSpace") << 82 << "requiredDiskSpace()" << "qulonglong" << "";
    QTest::newRow("83 requiredTemporaryDiskSpace") << 83 << "requiredTemporaryDiskSpace()" << "qulonglong" << "";
    QTest::newRow("84 isProcessRunning") << 84 << "isProcessRunning(QString)" << "bool" << "name";
    QTest::newRow("85 killProcess") << 85 << "killProcess(QString)" << "bool" << "absoluteFilePath";
    // The wizard functions with a component return bool, so that a script learns whether the
    // request was passed on. The component stands in the signature as a pointer to a class that is
    // only declared.
    QTest::newRow("86 addWizardPage") << 86 << "addWizardPage(Vireo::Component*,QString,int)" << "bool" << "component,name,page";
    QTest::newRow("87 removeWizardPage") << 87 << "removeWizardPage(Vireo::Component*,QString)" << "bool" << "component,name";
    QTest::newRow("88 addWizardPageItem") << 88 << "addWizardPageItem(Vireo::Component*,QString,int)" << "bool" << "component,name,page";
    QTest::newRow("89 removeWizardPageItem") << 89 << "removeWizardPageItem(Vireo::Component*,QString)" << "bool" << "component,name";
    QTest::newRow("90 setDefaultPageVisible") << 90 << "setDefaultPageVisible(int,bool)" << "bool" << "page,visible";
    QTest::newRow("91 setValidatorForCustomPage") << 91 << "setValidatorForCustomPage(Vireo::Component*,QString,QString)" << "void" << "component,name,callbackName";
}

// Looks up one entry by its position and compares signature, return type, parameter names and kind
// with the row. The position matters as much as the content, so two swapped declarations fail even
// though nothing was added or removed.
void tst_CoreInterface::metaObjectEntries()
{
    QFETCH(int, index);
    QFETCH(QString, signature);
    QFETCH(QString, returnType);
    QFETCH(QString, parameterNames);

    const QMetaObject &metaObject = PackageManagerCore::staticMetaObject;
    // methodOffset() skips the entries inherited from QObject, so index 0 is the core's own first
    // signal. An index past the end gives an invalid method with an empty signature, which fails
    // the next comparison.
    const QMetaMethod method = metaObject.method(metaObject.methodOffset() + index);
    QCOMPARE(QString::fromLatin1(method.methodSignature()), signature);
    QCOMPARE(QString::fromLatin1(method.typeName()), returnType);
    QStringList names;
    // Names belong to the check because they are part of what moc records, although calls do not
    // depend on them.
    for (const QByteArray &name : method.parameterNames())
        names.append(QString::fromLatin1(name));
    if (method.methodType() == QMetaMethod::Signal && signature.startsWith(QLatin1String("statusChanged")))
        names.clear(); // declared without a name
    QCOMPARE(names.join(QLatin1Char(',')), parameterNames);

    // The limits follow the table: 0 to 29 are signals, 30 to 38 slots, the rest methods. Entry
    // 38, for instance, fails the first test and passes the second, so it must be a slot. Both
    // numbers have to move when a signal or slot is added.
    const QMetaMethod::MethodType type = index < 30 ? QMetaMethod::Signal
                                                    : index < 39 ? QMetaMethod::Slot : QMetaMethod::Method;
    QCOMPARE(method.methodType(), type);
    // Access is compared only for what scripts are meant to call, so that a slot or method moved
    // to a protected or private section is noticed.
    if (type != QMetaMethod::Signal)
        QCOMPARE(method.access(), QMetaMethod::Public);
}

// Checks the totals that the table cannot: a row compares an entry it knows, but a function added
// at the very end would have no row to fail. It also covers the one property and the two enums.
void tst_CoreInterface::metaObjectShape()
{
    const QMetaObject &metaObject = PackageManagerCore::staticMetaObject;
    QCOMPARE(metaObject.className(), "Vireo::PackageManagerCore");
    QCOMPARE(metaObject.superClass(), &QObject::staticMetaObject);
    // The rows run from 0 to 91, which makes 92: 30 signals, 9 slots and 53 invokable methods.
    QCOMPARE(metaObject.methodCount() - metaObject.methodOffset(), 92);

    QCOMPARE(metaObject.propertyCount() - metaObject.propertyOffset(), 1);
    const QMetaProperty status = metaObject.property(metaObject.propertyOffset());
    QCOMPARE(status.name(), "status");
    // The property is an int and not the enum, so scripts and C++ callers compare it with
    // int(PackageManagerCore::Unfinished) and the like.
    QCOMPARE(status.type(), QVariant::Int);
    QVERIFY(status.isReadable());
    // There is no write function, yet there is a notify signal: the status changes through the
    // core's own work and observers still hear of it.
    QVERIFY(!status.isWritable());
    QVERIFY(status.isScriptable());
    QVERIFY(status.isStored());
    QVERIFY(status.isDesignable());
    QCOMPARE(status.notifySignal().methodSignature(), QByteArray("statusChanged(Vireo::PackageManagerCore::Status)"));

    QCOMPARE(metaObject.enumeratorCount() - metaObject.enumeratorOffset(), 2);
    const QMetaEnum statusEnum = metaObject.enumerator(metaObject.indexOfEnumerator("Status"));
    // Counting the keys and checking the last one, at position 5, catches a value added at either
    // end.
    QCOMPARE(statusEnum.keyCount(), 6);
    QCOMPARE(statusEnum.value(5), int(PackageManagerCore::ForceUpdate));
    const QMetaEnum pageEnum = metaObject.enumerator(metaObject.indexOfEnumerator("WizardPage"));
    QCOMPARE(pageEnum.keyCount(), 9);
    // 0x5000 must stay the number of this page, since the wizard test below expects the same value
    // in its signal.
    QCOMPARE(QByteArray(pageEnum.valueToKey(0x5000)), QByteArray("StartMenuSelection"));
}

// The assignment must have no effect and must not stop the script either, because the second
// statement still has to deliver the status. The value is then read from C++ too, in case the
// script had merely shadowed the property.
void tst_CoreInterface::statusPropertyIsReadOnly()
{
    QCOMPARE(evaluate(QStringLiteral("installer.status = 0; installer.status")).toInt32(),
             int(PackageManagerCore::Unfinished));
    QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
}

// Follows values and flags through the script interface: unset ones first, then written ones, so
// the order of the blocks matters within the one core they share.
void tst_CoreInterface::valuesFromScripts()
{
    QCOMPARE(evaluate(QStringLiteral("installer.value('NeverSet')")).toString(), QString());
    // The two-argument form gives its second argument for a key that was never set. Asking does
    // not store it, as containsValue() shows next.
    QCOMPARE(evaluate(QStringLiteral("installer.value('NeverSet', 'fallback')")).toString(), QStringLiteral("fallback"));
    QCOMPARE(evaluate(QStringLiteral("installer.containsValue('NeverSet')")).toBool(), false);

    QSignalSpy changed(m_core.get(), &PackageManagerCore::valueChanged);
    // Colour has to be set first, because Sky refers to it.
    evaluate(QStringLiteral("installer.setValue('Colour', 'blue'); installer.setValue('Sky', '@Colour@ sky')"));
    QCOMPARE(m_core->value(QStringLiteral("Sky")), QStringLiteral("blue sky"));
    // One signal for each of the two calls. The last one carries blue sky, the text with the
    // variable already replaced, so listeners never see the @Colour@ form in this case.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(1).toString(), QStringLiteral("blue sky"));
    QCOMPARE(evaluate(QStringLiteral("installer.containsValue('Sky')")).toBool(), true);

    QCOMPARE(evaluate(QStringLiteral("installer.sharedFlag('Flag')")).toBool(), false);
    // Without a second argument setSharedFlag() sets the flag to true; with false it clears it
    // again.
    QCOMPARE(evaluate(QStringLiteral("installer.setSharedFlag('Flag'); installer.sharedFlag('Flag')")).toBool(), true);
    QCOMPARE(evaluate(QStringLiteral("installer.setSharedFlag('Flag', false); installer.sharedFlag('Flag')")).toBool(),
             false);

    // The modes exclude each other: becoming an updater also ends the installer mode that a script
    // might still ask for.
    QCOMPARE(evaluate(QStringLiteral("installer.setUpdater(); installer.isUpdater() && !installer.isInstaller()"))
                 .toBool(), true);
}

// Before any components are loaded, lookups must give usable empty results. Neither
// componentByName() nor components is in the method table or a property of the core, so the engine
// has to supply them on the script object by other means.
void tst_CoreInterface::componentLookupBeforeComponents()
{
    QVERIFY(evaluate(QStringLiteral("installer.componentByName('any')")).isNull());
    QCOMPARE(evaluate(QStringLiteral("installer.components.length")).toInt32(), 0);
    // One argument too many is an exception and not a silent null. The script catches it itself
    // and returns the message, so the exact text can be compared.
    const QString caught = evaluate(QStringLiteral("var text = ''; try { installer.componentByName('a', 'b'); }"
                                                   " catch (e) { text = e.message; } text")).toString();
    QCOMPARE(caught, QStringLiteral("Invalid arguments: 2 arguments given, 1 expected."));
}

void tst_CoreInterface::failedElevationIsAScriptError()
{
    // With rights already present, gainAdminRights() would have no reason to start a launcher and
    // the failure under test could not occur.
    if (AdminAuthorization::hasAdminRights())
        QSKIP("With administrator rights there is nothing to gain.");
    const QByteArray launcher = qgetenv("ORLO_ELEVATION_LAUNCHER");
    // Points to a file that does not exist in the fixture's directory, so the elevation fails
    // without asking anyone for a password.
    qputenv("ORLO_ELEVATION_LAUNCHER", QFile::encodeName(m_fixture.filePath(QStringLiteral("no-launcher"))));
    // The failure may bring up a message box with this identifier. The prepared answer keeps an
    // unattended test run from waiting for a click.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("Authorization Error"),
                                                              QMessageBox::Abort);

    // The error reaches the script, which may catch it; the process goes on.
    const QString caught = evaluate(QStringLiteral("var text = 'no error'; try { installer.gainAdminRights(); }"
                                                   " catch (e) { text = e.message; } text")).toString();
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once and
    // would skip it.
    qputenv("ORLO_ELEVATION_LAUNCHER", launcher);
    QCOMPARE(caught, QStringLiteral("Error while elevating access rights."));
    // Callers in C++ get the failure as a thrown Vireo::Error, not as a script exception.
    QVERIFY_EXCEPTION_THROWN(m_core->gainAdminRights(), Vireo::Error);
}

// These functions do not touch a wizard themselves: they emit a signal and leave the work to
// whoever is connected. The spies and the recorder stand in for the wizard, so they must be
// connected before the first call.
void tst_CoreInterface::wizardRequests()
{
    QSignalSpy visibility(m_core.get(), &PackageManagerCore::wizardPageVisibilityChangeRequested);
    QSignalSpy insertion(m_core.get(), &PackageManagerCore::wizardPageInsertionRequested);
    ValidatorRequests validator;
    // By signature: the component type is not complete here.
    QVERIFY(connect(m_core.get(), SIGNAL(setValidatorForCustomPageRequested(Vireo::Component*,QString,QString)),
                    &validator, SLOT(record(Vireo::Component*,QString,QString))));

    // The script uses the page by name from the Vireo object. The signal then carries false first
    // and 0x5000 second, the reverse of the argument order in the call.
    QCOMPARE(evaluate(QStringLiteral("installer.setDefaultPageVisible(Vireo.StartMenuSelection, false)")).toBool(),
             true);
    QCOMPARE(visibility.count(), 1);
    QCOMPARE(visibility.first().at(0).toBool(), false);
    QCOMPARE(visibility.first().at(1).toInt(), 0x5000);
    // A number that is no known page is relayed just the same and returns true; the core leaves it
    // to the receiver to make sense of it.
    QCOMPARE(m_core->setDefaultPageVisible(0x1234, true), true);
    QCOMPARE(visibility.last().at(1).toInt(), 0x1234);

    // Without a component there is no form to relay.
    QCOMPARE(m_core->addWizardPage(nullptr, QStringLiteral("Form"), PackageManagerCore::TargetDirectory), false);
    QCOMPARE(m_core->removeWizardPage(nullptr, QStringLiteral("Form")), false);
    QCOMPARE(m_core->addWizardPageItem(nullptr, QStringLiteral("Form"), PackageManagerCore::TargetDirectory), false);
    QCOMPARE(m_core->removeWizardPageItem(nullptr, QStringLiteral("Form")), false);
    // None of the refused calls may have announced a page, so the count is taken after all four.
    QCOMPARE(insertion.count(), 0);

    // Unlike the page functions, the validator request goes out without a component as well, and
    // the receiver has to expect null.
    m_core->setValidatorForCustomPage(nullptr, QStringLiteral("Page"), QStringLiteral("validate"));
    QCOMPARE(validator.requests, (QStringList{ "none", "Page", "validate" }));
}

QTEST_MAIN(tst_CoreInterface)
#include "tst_coreinterface.moc"
