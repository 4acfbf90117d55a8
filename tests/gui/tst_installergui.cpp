/*
 * Checks the installer and maintenance windows: which pages each mode has, how the radio buttons
 * on the introduction switch the core's mode, and how the page list, the next page and the
 * settings button follow. Each test gets a new core from init(), sets its mode where needed and
 * only then builds the window on it. Two further tests show every page of a window and save its
 * picture through grabEveryPage().
 */
#include "corefixture.h"
#include "installergui.h"
#include "introductionpageimpl.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "packagemanagerpage.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

using namespace Vireo;

namespace {

// One past the finished page's id. QWizard returns its page ids in ascending order, so the restart
// page comes after the finished page in the lists below.
const int RestartPageId = PackageManagerCore::InstallationFinished + 1;

using PageList = QList<QPair<int, QString>>;

// Pairs each id with the page's runtime class name, in ascending id order, so an expected list
// must be written in that order too. The name includes the namespace where the class has one, as
// in "Vireo::FinishedPage" but not in "IntroductionPageImpl".
PageList pagesOf(PackageManagerGui *gui)
{
    PageList pages;
    for (int id : gui->pageIds())
        pages.append({id, QString::fromLatin1(gui->page(id)->metaObject()->className())});
    return pages;
}

// Reads the wizard option, not the visibility of a widget, so it also answers while the window is
// hidden.
bool settingsButtonShown(PackageManagerGui *gui)
{
    return gui->testOption(QWizard::HaveCustomButton1);
}

// Shows each page in turn, as the wizard shows it, and saves its picture
// (named "fixture-": the example product's own walk saves the real pages). The
// perform page starts its run 30 ms after it is shown, so it comes last and
// the caller destroys the window before the event loop runs again.
void grabEveryPage(PackageManagerGui *gui, const QString &window)
{
    // A fixed size that each saved picture is compared with below.
    gui->resize(800, 600);
    gui->show();
    // Moves the perform page to the end: the installer's list then ends with ready, finished,
    // perform instead of ready, perform, finished.
    QList<int> ids = gui->pageIds();
    ids.removeOne(PackageManagerCore::PerformInstallation);
    ids.append(PackageManagerCore::PerformInstallation);
    for (int id : ids) {
        // Making the page the start page and restarting shows it directly, without passing the
        // validation or the next-page choice of the pages before it.
        gui->setStartId(id);
        gui->restart();
        QCOMPARE(gui->currentId(), id);
        QWidget *page = gui->page(id);
        QVERIFY(page->isVisible());
        QVERIFY(!page->size().isEmpty());
        // The introduction of the installer window, for example, becomes
        // "fixture-installer-introductionpage".
        const QString name = QLatin1String("fixture-") + window + QLatin1Char('-') + page->objectName().toLower();
        QCOMPARE(savePageGrab(gui, name), gui->size());
    }
}

} // namespace

class tst_InstallerGui : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installerPages();
    void maintenancePages();
    void uninstallerHasNoRestartPage();
    void installerShowsNoModeChoice();
    void modeChoice_data();
    void modeChoice();
    void uninstallerPassesTheIntroductionAtOnce();
    void cancelReadsQuitOnTheIntroductionOnly();

    void grabInstallerPages();
    void grabMaintenancePages();

private:
    // Null if the page has another type. The pointer is valid only as long as the current window.
    IntroductionPageImpl *introduction() const
    {
        return qobject_cast<IntroductionPageImpl *>(m_gui->page(PackageManagerCore::Introduction));
    }
    // Searches the whole window by object name, so the button is found even when its page is not
    // the current one or the button is hidden. An unknown name gives null.
    QRadioButton *radio(const char *name) const
    {
        return m_gui->findChild<QRadioButton *>(QLatin1String(name));
    }

    // Members are destroyed in reverse order, so the window goes before the core it points to, and
    // the core before the fixture. cleanup() keeps the same order between tests.
    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<PackageManagerGui> m_gui;
};

void tst_InstallerGui::initTestCase()
{
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_InstallerGui::init()
{
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
    // The core starts out as an installer; the tests for the other modes switch it themselves.
    m_core.reset(m_fixture->newCore());
}

void tst_InstallerGui::cleanup()
{
    m_gui.reset();
    m_core.reset();
}

// The complete list for a core whose mode was not changed. It has no restart page, and the
// introduction's object name lacks the "Impl" of its class name.
void tst_InstallerGui::installerPages()
{
    m_gui.reset(new InstallerGui(m_core.get()));
    const PageList expected = {
        {PackageManagerCore::Introduction, QStringLiteral("IntroductionPageImpl")},
        {PackageManagerCore::TargetDirectory, QStringLiteral("Vireo::TargetDirectoryPageImpl")},
        {PackageManagerCore::ComponentSelection, QStringLiteral("Vireo::ComponentSelectionPage")},
        {PackageManagerCore::LicenseCheck, QStringLiteral("Vireo::LicenseAgreementPage")},
        {PackageManagerCore::StartMenuSelection, QStringLiteral("Vireo::StartMenuDirectoryPage")},
        {PackageManagerCore::ReadyForInstallation, QStringLiteral("Vireo::ReadyForInstallationPage")},
        {PackageManagerCore::PerformInstallation, QStringLiteral("Vireo::PerformInstallationPage")},
        {PackageManagerCore::InstallationFinished, QStringLiteral("Vireo::FinishedPage")},
    };
    QCOMPARE(pagesOf(m_gui.get()), expected);
    QCOMPARE(m_gui->page(PackageManagerCore::Introduction)->objectName(), QStringLiteral("IntroductionPage"));
}

void tst_InstallerGui::maintenancePages()
{
    // Set before the window is built, because the page list depends on the mode.
    m_core->setPackageManager();
    m_gui.reset(new MaintenanceGui(m_core.get()));
    // Unlike the installer there is no target directory and no start menu page, and a restart page
    // follows the finished page.
    const PageList expected = {
        {PackageManagerCore::Introduction, QStringLiteral("IntroductionPageImpl")},
        {PackageManagerCore::ComponentSelection, QStringLiteral("Vireo::ComponentSelectionPage")},
        {PackageManagerCore::LicenseCheck, QStringLiteral("Vireo::LicenseAgreementPage")},
        {PackageManagerCore::ReadyForInstallation, QStringLiteral("Vireo::ReadyForInstallationPage")},
        {PackageManagerCore::PerformInstallation, QStringLiteral("Vireo::PerformInstallationPage")},
        {PackageManagerCore::InstallationFinished, QStringLiteral("Vireo::FinishedPage")},
        {RestartPageId, QStringLiteral("Vireo::RestartPage")},
    };
    QCOMPARE(pagesOf(m_gui.get()), expected);
}

void tst_InstallerGui::uninstallerHasNoRestartPage()
{
    m_core->setUninstaller();
    m_gui.reset(new MaintenanceGui(m_core.get()));
    QVERIFY(!m_gui->pageIds().contains(RestartPageId));
    // The seven maintenance pages less the restart page.
    QCOMPARE(m_gui->pageIds().size(), 6);
}

void tst_InstallerGui::installerShowsNoModeChoice()
{
    m_gui.reset(new InstallerGui(m_core.get()));
    m_gui->show();
    // Enters the introduction afresh, so the state checked below is the one the page sets up when
    // it is shown.
    m_gui->restart();
    // The three buttons exist in the installer as well and are merely hidden, so radio() finds
    // them.
    for (const char *name : {"PackageManagerRadioButton", "UpdaterRadioButton", "UninstallerRadioButton"})
        QVERIFY(!radio(name)->isVisible());
    QVERIFY(introduction()->settingsButtonRequested());
}

// Removing everything needs no selection, so it goes straight to the ready page, while updating
// still passes the component selection.
void tst_InstallerGui::modeChoice_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("uninstaller");
    QTest::addColumn<bool>("updater");
    QTest::addColumn<int>("nextId");
    QTest::newRow("remove all components") << "UninstallerRadioButton" << true << false
                                           << int(PackageManagerCore::ReadyForInstallation);
    QTest::newRow("update components") << "UpdaterRadioButton" << false << true
                                       << int(PackageManagerCore::ComponentSelection);
}

// From the package manager, as the maintenance tool starts, to the mode the
// button names and back again.
void tst_InstallerGui::modeChoice()
{
    QFETCH(QString, button);
    QFETCH(bool, uninstaller);
    QFETCH(bool, updater);
    QFETCH(int, nextId);

    m_core->setPackageManager();
    m_gui.reset(new MaintenanceGui(m_core.get()));
    m_gui->show();
    m_gui->restart();
    // The checked button mirrors the mode set on the core before the window was built.
    QVERIFY(radio("PackageManagerRadioButton")->isChecked());
    QVERIFY(radio("UninstallerRadioButton")->isVisible());
    QCOMPARE(radio("UpdaterRadioButton")->text(), QStringLiteral("Update components"));
    QCOMPARE(radio("UninstallerRadioButton")->text(), QStringLiteral("Remove all components"));
    QCOMPARE(radio("PackageManagerRadioButton")->text(), QStringLiteral("Package manager"));

    // One click has to change the core, the introduction's next page, the settings button and the
    // page list together. The uninstaller loses the settings button and the restart page; the
    // updater keeps both.
    radio(qPrintable(button))->click();
    QCOMPARE(m_core->isUninstaller(), uninstaller);
    QCOMPARE(m_core->isUpdater(), updater);
    QCOMPARE(introduction()->nextId(), nextId);
    QCOMPARE(settingsButtonShown(m_gui.get()), !uninstaller);
    QCOMPARE(m_gui->pageIds().contains(RestartPageId), !uninstaller);
    // The choice stays on screen after a switch, which is what makes the way back possible.
    QVERIFY(radio("UninstallerRadioButton")->isVisible());

    // Going back must undo all of it. After the uninstaller row this means that the restart page
    // is added again, and it has to end up last.
    radio("PackageManagerRadioButton")->click();
    QVERIFY(m_core->isPackageManager());
    QCOMPARE(introduction()->nextId(), int(PackageManagerCore::ComponentSelection));
    QVERIFY(settingsButtonShown(m_gui.get()));
    QVERIFY(m_gui->pageIds().contains(RestartPageId));
    QCOMPARE(m_gui->pageIds().last(), RestartPageId);
}

// With the core already in uninstaller mode the introduction validates without any click, and
// next() skips the component selection and the license page.
void tst_InstallerGui::uninstallerPassesTheIntroductionAtOnce()
{
    m_core->setUninstaller();
    m_gui.reset(new MaintenanceGui(m_core.get()));
    m_gui->show();
    m_gui->restart();
    QVERIFY(radio("UninstallerRadioButton")->isChecked());
    QVERIFY(!introduction()->settingsButtonRequested());
    QVERIFY(introduction()->validatePage());
    m_gui->next();
    QCOMPARE(m_gui->currentId(), int(PackageManagerCore::ReadyForInstallation));
}

// The introduction changes the wizard's Cancel button, which all pages share, so its default text
// has to be back once the page is left.
void tst_InstallerGui::cancelReadsQuitOnTheIntroductionOnly()
{
    m_core->setUninstaller();
    m_gui.reset(new MaintenanceGui(m_core.get()));
    m_gui->show();
    m_gui->restart();
    QCOMPARE(m_gui->button(QWizard::CancelButton)->text(), QStringLiteral("Quit"));
    m_gui->next();
    QCOMPARE(m_gui->button(QWizard::CancelButton)->text(), m_gui->defaultButtonText(QWizard::CancelButton));
}

void tst_InstallerGui::grabInstallerPages()
{
    m_gui.reset(new InstallerGui(m_core.get()));
    grabEveryPage(m_gui.get(), QStringLiteral("installer"));
    // No event loop may run between the last picture and this line, or the perform page would
    // start its run. cleanup() then finds an empty pointer, which is harmless.
    m_gui.reset();
}

void tst_InstallerGui::grabMaintenancePages()
{
    // In this mode the pictures include the restart page, which neither the installer nor the
    // uninstaller has.
    m_core->setPackageManager();
    m_gui.reset(new MaintenanceGui(m_core.get()));
    grabEveryPage(m_gui.get(), QStringLiteral("maintenance"));
    m_gui.reset();
}

QTEST_MAIN(tst_InstallerGui)

#include "tst_installergui.moc"
