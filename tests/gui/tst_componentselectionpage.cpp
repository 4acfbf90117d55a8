/*
 * Runs the component selection page inside a small wizard and checks that the Next button, the
 * selection buttons and the size and description labels follow the component model. Each test
 * first calls build() with a mode, which creates the core, three components, the model and the
 * wizard, then moves to the page. The tests change the selection through the page's own methods or
 * its buttons and read the result from the widgets. cleanup() has to run between two builds.
 */
#include "component.h"
#include "componentmodel.h"
#include "componentselectionpage.h"
#include "componenttree.h"
#include "corefixture.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace Vireo;

class tst_ComponentSelectionPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void completenessPerMode_data();
    void completenessPerMode();
    void buttonsFollowTheModelState();
    void descriptionAndSize();
    void scriptSelection();

private:
    void build(const QString &mode);
    bool nextEnabled() const { return m_wizard->isButtonEnabled(QWizard::NextButton); }

    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TestWizard> m_wizard;
    // Owned by the wizard once setPage() has taken it, so it must not be deleted here. It is valid
    // from build() until cleanup() destroys the wizard.
    ComponentSelectionPage *m_page = nullptr;
};

void tst_ComponentSelectionPage::initTestCase()
{
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_ComponentSelectionPage::init()
{
    // The handler is a shared instance, so the answer is set again before each test.
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
}

void tst_ComponentSelectionPage::cleanup()
{
    // The wizard goes first because it and its pages were built with a plain pointer to the core.
    m_wizard.reset();
    m_core.reset();
}

// Two roots, the first with a child; "extras" starts checked.
void tst_ComponentSelectionPage::build(const QString &mode)
{
    // Replacing the core destroys the previous one, so no wizard from an earlier build may still
    // be alive at this point.
    m_core.reset(m_fixture->newCore());
    // Any other string, "installer" included, leaves the core in the mode newCore() gave it.
    if (mode == QLatin1String("packagemanager"))
        m_core->setPackageManager();
    else if (mode == QLatin1String("uninstaller"))
        m_core->setUninstaller();

    Component *app = newComponent(m_core.get(), QStringLiteral("app"),
        { { QStringLiteral("DisplayName"), QStringLiteral("Application") },
          { QStringLiteral("Description"), QStringLiteral("The main program") },
          { QStringLiteral("UncompressedSize"), QStringLiteral("0") } });
    Component *docs = newComponent(m_core.get(), QStringLiteral("app.docs"),
        { { QStringLiteral("DisplayName"), QStringLiteral("Documentation") },
          { QStringLiteral("UncompressedSize"), QStringLiteral("2048") } });
    app->appendComponent(docs);
    // The last argument is true for the installer alone, so in the other two modes the page starts
    // with nothing chosen. The size is 3 * 1024 * 1024 bytes, which the label test expects as 3.00
    // MiB.
    Component *extras = newComponent(m_core.get(), QStringLiteral("extras"),
        { { QStringLiteral("DisplayName"), QStringLiteral("Extras") },
          { QStringLiteral("UncompressedSize"), QStringLiteral("3145728") } }, mode == QLatin1String("installer"));
    // Just the two roots are registered; app.docs is reached through its parent, so it has to be
    // appended to app before the model is filled.
    m_core->appendRootComponent(app);
    m_core->appendRootComponent(extras);
    m_core->defaultComponentModel()->setRootComponents(m_core->rootComponents());

    m_wizard.reset(new TestWizard(m_core.get()));
    m_page = new ComponentSelectionPage(m_core.get());
    // The plain pages on both sides give next() a page to leave and the selection page a
    // successor, so that Next is the button to test.
    m_wizard->setPage(PackageManagerCore::Introduction, new PackageManagerPage(m_core.get()));
    m_wizard->setPage(PackageManagerCore::ComponentSelection, m_page);
    m_wizard->setPage(PackageManagerCore::ReadyForInstallation, new PackageManagerPage(m_core.get()));
    m_wizard->show();
    // show() enters the introduction, and one step forward reaches the page under test.
    m_wizard->next();
    QCOMPARE(m_wizard->currentId(), int(PackageManagerCore::ComponentSelection));
}

// "initially" is checked twice: on arrival, and again after app.docs was selected and deselected.
// The installer starts with extras checked, so Next is enabled until deselectAll() empties the
// selection. The other two modes start empty, so Next is enabled only while app.docs is selected.
void tst_ComponentSelectionPage::completenessPerMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("initially");
    QTest::addColumn<bool>("afterChange");
    QTest::addColumn<bool>("afterNone");
    QTest::addColumn<QString>("subTitle");
    QTest::newRow("installer") << "installer" << true << true << false
                               << "Please select the components you want to install.";
    QTest::newRow("package manager") << "packagemanager" << false << true << false
        << "Select the components to install. Deselect installed components to uninstall them.";
    QTest::newRow("uninstaller") << "uninstaller" << false << true << false
                                 << "Please select the components you want to uninstall.";
}

void tst_ComponentSelectionPage::completenessPerMode()
{
    QFETCH(QString, mode);
    QFETCH(bool, initially);
    QFETCH(bool, afterChange);
    QFETCH(bool, afterNone);
    QFETCH(QString, subTitle);

    build(mode);
    QCOMPARE(m_page->subTitle(), subTitle);
    QCOMPARE(nextEnabled(), initially);
    m_page->selectComponent(QStringLiteral("app.docs"));
    QCOMPARE(nextEnabled(), afterChange);
    m_page->deselectComponent(QStringLiteral("app.docs"));
    QCOMPARE(nextEnabled(), initially);
    m_page->deselectAll();
    QCOMPARE(nextEnabled(), afterNone);
    // The mode is part of the picture's name, so the three rows do not overwrite each other.
    grabToBuildFolder(m_wizard.get(), QStringLiteral("component-selection-%1").arg(mode));
}

// A button is disabled while the model is already in the state it would produce. From the start
// state with extras alone, "all" checks everything and disables itself, "default" goes back to
// extras, and "none" leaves nothing checked, which also blocks Next.
void tst_ComponentSelectionPage::buttonsFollowTheModelState()
{
    build(QStringLiteral("installer"));
    auto *all = m_page->findChild<QAbstractButton *>(QStringLiteral("SelectAllComponentsButton"));
    auto *none = m_page->findChild<QAbstractButton *>(QStringLiteral("DeselectAllComponentsButton"));
    auto *def = m_page->findChild<QAbstractButton *>(QStringLiteral("SelectDefaultComponentsButton"));
    // findChild() returns null when no child has that name, so the pointers are checked before
    // use.
    QVERIFY(all && none && def);
    QVERIFY(def->isVisible());

    all->click();
    QVERIFY(!all->isEnabled());
    QVERIFY(none->isEnabled());
    QVERIFY(def->isEnabled());
    def->click();
    QVERIFY(!def->isEnabled());
    QVERIFY(all->isEnabled());
    none->click();
    QVERIFY(!none->isEnabled());
    QVERIFY(!nextEnabled());
}

void tst_ComponentSelectionPage::descriptionAndSize()
{
    build(QStringLiteral("installer"));
    auto *tree = m_page->findChild<QTreeView *>(QStringLiteral("ComponentsTreeView"));
    auto *size = m_page->findChild<QLabel *>(QStringLiteral("ComponentSizeLabel"));
    auto *description = m_page->findChild<QLabel *>(QStringLiteral("ComponentDescriptionLabel"));
    QVERIFY(tree->isHeaderHidden());
    QVERIFY(tree->rootIsDecorated());
    // No row was made current by the test, yet the text is that of app, the first root. Its size
    // is 0, so the size label stays empty.
    QVERIFY(description->text().contains(QStringLiteral("The main program")));
    QCOMPARE(size->text(), QString());

    ComponentModel *model = m_core->defaultComponentModel();
    tree->setCurrentIndex(model->indexFromComponentName(QStringLiteral("extras")));
    QCOMPARE(size->text(), QStringLiteral("This component will occupy approximately 3.00 MiB on your hard disk drive."));
    // Unchecking it takes the size away at once.
    m_page->deselectComponent(QStringLiteral("extras"));
    QCOMPARE(size->text(), QString());

    // Selected before it becomes current, because the size is shown for a checked component. 2048
    // bytes read as 2.00 KiB.
    m_page->selectComponent(QStringLiteral("app.docs"));
    tree->setCurrentIndex(model->indexFromComponentName(QStringLiteral("app.docs")));
    QVERIFY(size->text().contains(QStringLiteral("2.00 KiB")));
}

// Follows the package manager from an empty start. selectAll() enables Next, selectDefault()
// leaves that choice alone in this mode, and the reset button brings back the empty start, which
// disables Next again.
void tst_ComponentSelectionPage::scriptSelection()
{
    build(QStringLiteral("packagemanager"));
    auto *reset = m_page->findChild<QAbstractButton *>(QStringLiteral("ResetComponentsButton"));
    QVERIFY(reset);
    QVERIFY(!reset->isEnabled());
    m_page->selectAll();
    QVERIFY(nextEnabled());
    // Only the installer returns to the initial choice from a script.
    m_page->selectDefault();
    QVERIFY(nextEnabled());
    reset->click();
    QVERIFY(!nextEnabled());
    // An unknown name is ignored and leaves the empty selection as it was.
    m_page->selectComponent(QStringLiteral("no.such.component"));
    QVERIFY(!nextEnabled());
    // Passing true does not make the page complete while nothing is selected.
    m_page->setModified(true);
    QVERIFY(m_page->isComplete() == false);
}

// The Q_OBJECT class is defined in a .cpp file, so its moc code has to be included at the end.
QTEST_MAIN(tst_ComponentSelectionPage)
#include "tst_componentselectionpage.moc"
