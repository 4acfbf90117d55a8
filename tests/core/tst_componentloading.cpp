/*
 * Loads components from metadata files on disk or from an installed-package record and checks what
 * they then hold, show and refuse. initTestCase() writes the shared files once; init() sets a
 * German default locale and makes a fresh core for every row, and cleanup() undoes the settings
 * that belong to the whole process. Several tests use load(), which hands over the data as an
 * update; tests that expect an exception call loadDataFromPackage() themselves. Licences, forms
 * and translations are read during that load, scripts only by loadComponentScript(), and the
 * scripts report back by setting values on the core.
 */
#include "component.h"
#include "componenttree.h"
#include "corefixture.h"
#include "error.h"
#include "fixturetools.h"
#include "packageinfo.h"
#include "packagemanagercore.h"
#include "settings.h"
#include "update.h"

#include <QtTest>

#include <QSignalSpy>
#include <QWidget>

#include <sys/stat.h>

#include <memory>

using Vireo::Component;
using Vireo::PackageManagerCore;
using Fields = QHash<QString, QVariant>;

Q_DECLARE_METATYPE(Fields)

namespace {

// The tests ask for the form as MyForm, the name given inside the XML, and not by its file name
// form.ui.
const QByteArray Form = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>MyForm</class>"
                        "<widget class=\"QWidget\" name=\"MyForm\"><widget class=\"QLabel\" name=\"label\">"
                        "<property name=\"text\"><string>Hello</string></property></widget></widget></ui>\n";

// Leaves two traces in the core: seenName shows that the constructor ran and for which component,
// retranslated that the hook was called. An empty seenName therefore means that the script did not
// run.
const QByteArray Script = "function Component() {\n"
                          "    installer.setValue('seenName', component.name);\n"
                          "}\n"
                          "Component.prototype.retranslateUi = function() {\n"
                          "    installer.setValue('retranslated', 'yes');\n"
                          "};\n";

} // namespace

// Filling components from a metadata folder (values, a form, a translation,
// a localised licence and a script) and from the installed record.
class tst_ComponentLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fromMetadata();
    void scriptSeesItsComponent();
    void translationsFollowLanguageAndList_data();
    void translationsFollowLanguageAndList();
    void licenceFallsBackToUntranslated();
    void forcedInstallation_data();
    void forcedInstallation();
    void fromInstalledRecord();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();
    void specialFilesAreNotRead();
    void nameIsNoScriptCode();
    void missingFilesFail();

private:
    // Returns a component owned by m_core, so callers must not use it after the core is reset.
    Component *load(const QString &name, const Fields &extra = Fields());

    CoreFixture m_fixture;
    QTemporaryDir m_work;
    // The folder above the component folders. A component named app finds its files in its app
    // subfolder.
    QString m_meta;
    // Declared last, so the core and its components are destroyed before the folder their files
    // came from.
    std::unique_ptr<PackageManagerCore> m_core;
};

// The files are shared by all tests, so a test that needs others adds a folder of its own.
void tst_ComponentLoading::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_work.isValid());
    m_meta = m_work.filePath(QStringLiteral("meta"));
    const QByteArray translation = FixtureTools::compileTranslation(m_work.path(), QStringLiteral("de_DE"),
                                                                    QStringLiteral("Probe"),
                                                                    QStringLiteral("Hello"),
                                                                    QStringLiteral("Hallo"));
    // Checked here so that a failed compilation does not show up later as a missing translation.
    QVERIFY(!translation.isEmpty());
    // Only app has a licence with the lower-case locale in its name; other has just the plain
    // text, which the fallback test relies on.
    QVERIFY(FixtureTools::writeTree(m_meta, { { "app/form.ui", Form },
                                              { "app/de.qm", translation },
                                              { "app/script.qs", Script },
                                              { "app/license.txt", "Plain terms" },
                                              { "app/license_de_de.txt", "Deutsche Bedingungen" },
                                              { "other/license.txt", "Only plain" },
                                              { "other/script.qs", Script } }));
}

void tst_ComponentLoading::init()
{
    // Set before the core is made and before anything is loaded, since the locale picks the
    // translation and the licence text.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    m_core.reset(m_fixture.newCore());
}

// The default locale and the no-force flag are shared by the whole process and would carry over
// into later rows if they were not put back.
void tst_ComponentLoading::cleanup()
{
    m_core.reset();
    QLocale::setDefault(QLocale::c());
    PackageManagerCore::setNoForceInstallation(false);
}

Component *tst_ComponentLoading::load(const QString &name, const Fields &extra)
{
    auto *component = new Component(m_core.get());
    // Joins the core before the load, so the core already owns the component if the load throws.
    m_core->appendRootComponent(component);
    Fields fields{ { "Name", name } };
    // insert() replaces an existing key, so a Name among the extra fields would win over the
    // argument.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        fields.insert(it.key(), it.value());
    // As the update finder hands packages over.
    WrenUpdater::UpdateInfo info;
    info.data = fields;
    // The URL names the folder above the component folders; the component adds its own name to it.
    component->loadDataFromPackage(WrenUpdater::Update(0, QUrl::fromLocalFile(m_meta), info));
    return component;
}

void tst_ComponentLoading::fromMetadata()
{
    Component *component = load(QStringLiteral("app"), { { "DisplayName", "App" }, { "Version", "1.2" },
                                                         { "Dependencies", "lib, tools" },
                                                         { "UserInterfaces", "*.ui" },
                                                         { "Translations", "de.qm" },
                                                         { "Licenses", QVariantHash{ { "Terms", "license.txt" } } } });
    QCOMPARE(component->name(), QStringLiteral("app"));
    QCOMPARE(component->displayName(), QStringLiteral("App"));
    QCOMPARE(component->data(Qt::DisplayRole).toString(), QStringLiteral("App"));
    // The text is split at the comma and the space after it is dropped.
    QCOMPARE(component->dependencies(), (QStringList{ "lib", "tools" }));
    // The folder handed over with the load, without the component's own subfolder.
    QCOMPARE(component->localTempPath(), m_meta);
    // The fields say nothing about forcing, yet the value is written out as "false", unlike
    // ReleaseDate below.
    QCOMPARE(component->value(QStringLiteral("ForcedInstallation")), QStringLiteral("false"));
    // Absent fields stay absent: no default date.
    QVERIFY(component->value(QStringLiteral("ReleaseDate"), QStringLiteral("absent")) == QLatin1String("absent"));

    // The pattern matched form.ui, and the list holds the form's own name in place of the file's.
    QCOMPARE(component->userInterfaces(), QStringList{ "MyForm" });
    QWidget *form = component->userInterface(QStringLiteral("MyForm"));
    QVERIFY(form);
    QVERIFY(form->findChild<QWidget *>(QStringLiteral("label")));
    // An unknown name gives null, not an empty widget.
    QCOMPARE(component->userInterface(QStringLiteral("Other")), nullptr);

    // The component installs its translator for the whole application, so a plain translate() call
    // sees it.
    QCOMPARE(QCoreApplication::translate("Probe", "Hello"), QStringLiteral("Hallo"));
    const QPair<QString, QString> license = component->licenses().value(QStringLiteral("Terms"));
    // The first part stays the file name as declared, even though the text in the second comes
    // from license_de_de.txt.
    QCOMPARE(license.first, QStringLiteral("license.txt"));
    QCOMPARE(license.second, QStringLiteral("Deutsche Bedingungen"));

    // The core's wizard requests find the form by its name.
    QSignalSpy insertion(m_core.get(), &PackageManagerCore::wizardPageInsertionRequested);
    QVERIFY(m_core->addWizardPage(component, QStringLiteral("MyForm"), PackageManagerCore::ReadyForInstallation));
    // Counted before the next request, which names an unknown form and must return false.
    QCOMPARE(insertion.count(), 1);
    QVERIFY(!m_core->addWizardPage(component, QStringLiteral("Other"), PackageManagerCore::ReadyForInstallation));

    // A form deleted by its new owner is gone from the table too.
    delete form;
    QCOMPARE(component->userInterface(QStringLiteral("MyForm")), nullptr);

    // A component that goes takes its forms off the wizard and deletes them.
    auto *again = new Component(m_core.get());
    again->loadDataFromPackage({ { "Name", "app" }, { "UserInterfaces", "form.ui" } }, QUrl::fromLocalFile(m_meta));
    QPointer<QWidget> shown(again->userInterface(QStringLiteral("MyForm")));
    QVERIFY(shown);
    // The spies are made after the load, so they count only what the deletion asks for.
    QSignalSpy pageRemoval(m_core.get(), &PackageManagerCore::wizardPageRemovalRequested);
    QSignalSpy itemRemoval(m_core.get(), &PackageManagerCore::wizardWidgetRemovalRequested);
    delete again;
    // One form leads to one request of each kind, for a page and for a widget.
    QCOMPARE(pageRemoval.count(), 1);
    QCOMPARE(itemRemoval.count(), 1);
    QVERIFY(shown.isNull());
}

void tst_ComponentLoading::scriptSeesItsComponent()
{
    Component *component = load(QStringLiteral("app"), { { "Script", "script.qs" } });
    // Connected after load(), which leaves the script alone; the signal is expected from
    // loadComponentScript().
    QSignalSpy loaded(component, &Component::loaded);
    component->loadComponentScript();
    QCOMPARE(loaded.count(), 1);
    QVERIFY(component->scriptObject().isObject());
    QCOMPARE(m_core->value(QStringLiteral("seenName")), QStringLiteral("app"));
    // The hook runs as part of loading the script, without any change of language.
    QCOMPARE(m_core->value(QStringLiteral("retranslated")), QStringLiteral("yes"));

    // Without a script or a metadata folder nothing is loaded.
    std::unique_ptr<Component> plain(newComponent(m_core.get(), QStringLiteral("plain"),
                                                  { { "Script", "script.qs" } }));
    // Script is set but there is no metadata folder, and this must end quietly, not with an
    // exception. The script object then stays a default QScriptValue, which is invalid.
    plain->loadComponentScript();
    QVERIFY(!plain->scriptObject().isValid());
}

void tst_ComponentLoading::translationsFollowLanguageAndList_data()
{
    QTest::addColumn<QString>("locale");
    // Translation files the settings admit; an empty list sets no limit, as the first row shows.
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("translated");

    QTest::newRow("German") << "de_DE" << QStringList() << true;
    QTest::newRow("English") << "en_US" << QStringList() << false;
    // The entry is de_DE.qm while the component's file is de.qm, so the two need not be the same
    // file name.
    QTest::newRow("German, listed") << "de_DE" << QStringList{ "de_DE.qm" } << true;
    QTest::newRow("German, only French listed") << "de_DE" << QStringList{ "fr_FR.qm" } << false;
}

void tst_ComponentLoading::translationsFollowLanguageAndList()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, allowed);
    QFETCH(bool, translated);

    QLocale::setDefault(QLocale(locale));
    // Must come before load(), because that is when the translations are chosen and installed.
    m_core->settings().setTranslations(allowed);
    Component *component = load(QStringLiteral("app"), { { "Translations", "de.qm" } });
    QCOMPARE(QCoreApplication::translate("Probe", "Hello"), translated ? QStringLiteral("Hallo")
                                                                        : QStringLiteral("Hello"));
    // The translators go with their component.
    m_core.reset();
    // The component died with the core, so the pointer must not be followed; this only keeps the
    // compiler quiet.
    Q_UNUSED(component)
    QCOMPARE(QCoreApplication::translate("Probe", "Hello"), QStringLiteral("Hello"));
}

// The locale is German, but the folder other has no German licence, so the plain text must be
// taken and the load must not fail.
void tst_ComponentLoading::licenceFallsBackToUntranslated()
{
    // Has to be announced before the load. QtTest also fails the test if the message never comes,
    // so this checks that the fallback was reported.
    QTest::ignoreMessage(QtDebugMsg, "Unable to open translated license file. Using untranslated fallback.");
    Component *component = load(QStringLiteral("other"),
                                { { "Licenses", QVariantHash{ { "Terms", "license.txt" } } } });
    QCOMPARE(component->licenses().value(QStringLiteral("Terms")).second, QStringLiteral("Only plain"));
}

void tst_ComponentLoading::forcedInstallation_data()
{
    QTest::addColumn<bool>("noForce");
    // The field is given as TRUE and must be stored in lower case, or as "false" when forcing is
    // switched off.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("locked");
    QTest::newRow("forced in capitals") << false << "true" << true;
    QTest::newRow("forced, but not forcing") << true << "false" << false;
}

void tst_ComponentLoading::forcedInstallation()
{
    QFETCH(bool, noForce);
    QFETCH(QString, stored);
    QFETCH(bool, locked);
    // The flag is static and is read during the load, so it is set first.
    PackageManagerCore::setNoForceInstallation(noForce);
    Component *component = load(QStringLiteral("forced"), { { "ForcedInstallation", "TRUE" } });
    QCOMPARE(component->value(QStringLiteral("ForcedInstallation")), stored);
    // A locked component is checked and the user can neither enable nor uncheck it; otherwise it
    // starts unchecked and open to choice.
    QCOMPARE(component->isEnabled(), !locked);
    QCOMPARE(component->isCheckable(), !locked);
    QCOMPARE(component->checkState(), locked ? Qt::Checked : Qt::Unchecked);
}

void tst_ComponentLoading::fromInstalledRecord()
{
    WrenUpdater::PackageInfo record;
    record.name = QStringLiteral("app");
    record.title = QStringLiteral("App");
    record.description = QStringLiteral("About");
    record.version = QStringLiteral("1.0");
    record.dependencies = QStringList{ "A", "B" };
    record.installDate = QDate(2026, 1, 2);
    record.uncompressedSize = 4096;
    record.forcedInstallation = true;
    // Switched on to show the difference from a package: there the stored value becomes "false",
    // here it stays as recorded.
    PackageManagerCore::setNoForceInstallation(true);

    // Not handed to the core, so the unique_ptr is the sole owner.
    const std::unique_ptr<Component> component(new Component(m_core.get()));
    component->loadDataFromInstalledPackage(record);
    QCOMPARE(component->name(), QStringLiteral("app"));
    QCOMPARE(component->value(QStringLiteral("InstalledVersion")), QStringLiteral("1.0"));
    // Joined by a bare comma, without a space.
    QCOMPARE(component->value(QStringLiteral("Dependencies")), QStringLiteral("A,B"));
    QCOMPARE(component->value(QStringLiteral("UncompressedSize")), QStringLiteral("4096"));
    QCOMPARE(component->value(QStringLiteral("InstallDate")), QDate(2026, 1, 2).toString(Qt::TextDate));
    // The record is given no value for this, and the component still writes one.
    QCOMPARE(component->value(QStringLiteral("Virtual")), QStringLiteral("false"));
    QVERIFY(component->isInstalled());
    // Forced is kept as recorded, but the user may still deselect it.
    QCOMPARE(component->value(QStringLiteral("ForcedInstallation")), QStringLiteral("true"));
    QVERIFY(component->isCheckable());
    QVERIFY(component->isEnabled());

    record.dependencies.clear();
    const std::unique_ptr<Component> alone(new Component(m_core.get()));
    alone->loadDataFromInstalledPackage(record);
    // An empty list leaves the field unset, so the caller's default comes back; an empty text in
    // its place would hide that default.
    QCOMPARE(alone->value(QStringLiteral("Dependencies"), QStringLiteral("absent")), QStringLiteral("absent"));
}

void tst_ComponentLoading::unsafeNamesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Fields>("fields");
    // Tells where the refusal comes: at the load for a component or licence name, or only at
    // loadComponentScript() for a script name.
    QTest::addColumn<bool>("loadThrows");

    // A licence makes the load open a file below the component's folder, which brings the
    // component name into a path.
    const Fields withLicence{ { "Licenses", QVariantHash{ { "Terms", "license.txt" } } } };
    QTest::newRow("component ..") << ".." << withLicence << true;
    // This path leads to the existing other/license.txt, so a refusal cannot be put down to a
    // missing file.
    QTest::newRow("component with a slash") << "app/../other" << withLicence << true;
    QTest::newRow("component with a backslash") << "a\\b" << withLicence << true;
    // The length 5 keeps the NUL and the x after it; without it the text would end at the NUL and
    // be the valid name app.
    QTest::newRow("component with NUL") << QString::fromUtf8("app\0x", 5) << withLicence << true;
    QTest::newRow("licence outside") << "app" << Fields{ { "Licenses", QVariantHash{ { "T", "../other/license.txt" } } } }
                                     << true;
    // The target exists here too, and the load itself succeeds because it does not open the
    // script.
    QTest::newRow("script outside") << "app" << Fields{ { "Script", "../other/script.qs" } } << false;
    QTest::newRow("script absolute") << "app" << Fields{ { "Script", "/etc/passwd" } } << false;
    QTest::newRow("script ..") << "app" << Fields{ { "Script", ".." } } << false;
}

void tst_ComponentLoading::unsafeNamesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(Fields, fields);
    QFETCH(bool, loadThrows);

    auto *component = new Component(m_core.get());
    m_core->appendRootComponent(component);
    // Added here because the name has a column of its own and is not part of the row's fields.
    fields.insert(QStringLiteral("Name"), name);
    if (loadThrows) {
        QVERIFY_EXCEPTION_THROWN(component->loadDataFromPackage(fields, QUrl::fromLocalFile(m_meta)), Vireo::Error);
        // The refusal must come before any licence is stored.
        QVERIFY(component->licenses().isEmpty());
        return;
    }
    component->loadDataFromPackage(fields, QUrl::fromLocalFile(m_meta));
    QVERIFY_EXCEPTION_THROWN(component->loadComponentScript(), Vireo::Error);
    QVERIFY(!component->scriptObject().isValid());
    // The script would have set this on its first line, so an empty value shows that none of it
    // ran.
    QVERIFY(m_core->value(QStringLiteral("seenName")).isEmpty());
}

void tst_ComponentLoading::specialFilesAreNotRead()
{
    const QString folder = m_meta + QStringLiteral("/special");
    QVERIFY(QDir().mkpath(folder));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.txt")).constData(), 0600) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.qs")).constData(), 0600) == 0);
    // The target is an ordinary readable licence, so only the link itself can be the reason for
    // the refusal.
    QVERIFY(QFile::link(m_meta + QStringLiteral("/app/license.txt"), folder + QStringLiteral("/link.txt")));

    // Neither blocks on the FIFO nor reads through a link out of the folder.
    auto *fifo = new Component(m_core.get());
    m_core->appendRootComponent(fifo);
    QVERIFY_EXCEPTION_THROWN(fifo->loadDataFromPackage({ { "Name", "special" },
                                                         { "Licenses", QVariantHash{ { "T", "fifo.txt" } } } },
                                                       QUrl::fromLocalFile(m_meta)),
                             Vireo::Error);
    auto *link = new Component(m_core.get());
    QVERIFY_EXCEPTION_THROWN(link->loadDataFromPackage({ { "Name", "special" },
                                                         { "Licenses", QVariantHash{ { "T", "link.txt" } } } },
                                                       QUrl::fromLocalFile(m_meta)),
                             Vireo::Error);
    // Never added to the core, so the test deletes it.
    delete link;
    // Uses the component whose load has just failed. Without a metadata folder
    // loadComponentScript() would return quietly, so the exception also shows that the folder was
    // set before the licence was refused.
    fifo->setValue(QStringLiteral("Script"), QStringLiteral("fifo.qs"));
    QVERIFY_EXCEPTION_THROWN(fifo->loadComponentScript(), Vireo::Error);
}

void tst_ComponentLoading::nameIsNoScriptCode()
{
    // Put between single quotes in script text, this would close the string and run the setValue()
    // call in its middle.
    const QString name = QStringLiteral("x'); installer.setValue('owned', 'yes'); ('");
    // The name holds no slash or backslash, so it can serve as a folder name like any other.
    QVERIFY(FixtureTools::writeTree(m_meta, { { name + QStringLiteral("/script.qs"), Script } }));
    Component *component = load(name, { { "Script", "script.qs" } });
    component->loadComponentScript();
    QVERIFY(m_core->value(QStringLiteral("owned")).isEmpty());
    // The script must receive the name whole and unchanged, as a plain value.
    QCOMPARE(m_core->value(QStringLiteral("seenName")), name);
}

void tst_ComponentLoading::missingFilesFail()
{
    auto *component = new Component(m_core.get());
    m_core->appendRootComponent(component);
    // Written out as a try block because the message is checked too, which the exception macro
    // does not offer.
    try {
        component->loadDataFromPackage({ { "Name", "app" }, { "Licenses", QVariantHash{ { "T", "missing.txt" } } } },
                                       QUrl::fromLocalFile(m_meta));
        QFAIL("A missing licence file must fail the load.");
    } catch (const Vireo::Error &error) {
        // Compares only the beginning, so the rest of the system's error text may vary.
        QVERIFY2(error.message().startsWith(QStringLiteral("Could not open the requested license file 'missing.txt'. Error: No such file")),
                 qPrintable(error.message()));
    }
    // The same component is used again after its failed load, this time for a script that does not
    // exist.
    component->setValue(QStringLiteral("Script"), QStringLiteral("missing.qs"));
    QVERIFY_EXCEPTION_THROWN(component->loadComponentScript(), Vireo::Error);
}

// The forms are widgets and need a QApplication, which this macro creates when Qt Widgets is part
// of the build.
QTEST_MAIN(tst_ComponentLoading)
#include "tst_componentloading.moc"
