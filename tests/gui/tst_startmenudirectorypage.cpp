/*
 * Checks how the start menu page turns a folder choice into the StartMenuDir value of the core.
 * One temporary data folder serves the whole run, while each test gets a new core and builds its
 * own wizard and page. Values the page should start from have to be set on the core before
 * newPage(), and the stored result is read after leave(). The widgets are found by type or object
 * name, so the page is driven from outside.
 */
#include "corefixture.h"
#include "desktopfolders.h"
#include "packagemanagercore.h"
#include "startmenudirectorypage.h"
#include "wizardfixture.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Vireo;

class tst_StartMenuDirectoryPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void productNameUntilChosen();
    void storedValueShownAndTrimmed();
    void listsTheUserFolders();
    void chosenFolderComposesWithTheValue();
    void allUsersOnlyWhenExactlyTrue_data();
    void allUsersOnlyWhenExactlyTrue();
    void desktopFolderStoredAtConstruction();
    void grabPage();

private:
    StartMenuDirectoryPage *newPage();
    QLineEdit *lineEdit() const { return m_page->findChild<QLineEdit *>(QStringLiteral("LineEdit")); }
    QStringList listed() const
    {
        QStringList names;
        auto list = m_page->findChild<QListWidget *>();
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->text();
        return names;
    }
    // Takes the place of moving on in the wizard: the tests read StartMenuDir straight after this
    // show and hide and expect the full path in it.
    void leave() { m_page->setVisible(true); m_page->setVisible(false); }

    QTemporaryDir m_dataHome;
    QString m_programs;
    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TestWizard> m_wizard;
    // Belongs to the wizard once newPage() has handed it over, so it is not deleted here and dies
    // with m_wizard.
    StartMenuDirectoryPage *m_page = nullptr;
};

void tst_StartMenuDirectoryPage::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    // Has to be set before the programs folder is asked for, since that path is derived from it: a
    // data home of /tmp/x gives /tmp/x/applications.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    m_programs = Platform::userProgramsFolder();
    QCOMPARE(m_programs, QDir::cleanPath(m_dataHome.path() + QLatin1String("/applications")));
    QDir programs(m_programs);
    // Created out of name order, so a sorted list on the page cannot come from the order of
    // creation.
    for (const char *folder : {"Tools", "Games", "Accessories"})
        QVERIFY(programs.mkpath(QLatin1String(folder)));
    QFile file(programs.filePath(QStringLiteral("editor.desktop")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_StartMenuDirectoryPage::init()
{
    m_core.reset(m_fixture->newCore());
    m_core->setValue(QStringLiteral("ProductName"), QStringLiteral("Demo"));
}

void tst_StartMenuDirectoryPage::cleanup()
{
    // The wizard goes first because its page was built on the core's pointer; m_page would dangle
    // after that and is cleared.
    m_wizard.reset();
    m_page = nullptr;
    m_core.reset();
}

StartMenuDirectoryPage *tst_StartMenuDirectoryPage::newPage()
{
    m_wizard.reset(new TestWizard(m_core.get()));
    m_page = new StartMenuDirectoryPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::StartMenuSelection, m_page);
    return m_page;
}

void tst_StartMenuDirectoryPage::productNameUntilChosen()
{
    newPage();
    QCOMPARE(m_page->objectName(), QStringLiteral("StartMenuDirectoryPage"));
    QCOMPARE(m_page->title(), QStringLiteral("Start Menu shortcuts"));
    QCOMPARE(lineEdit()->text(), QStringLiteral("Demo"));
    QCOMPARE(m_page->startMenuDir(), QStringLiteral("Demo"));
    leave();
    QCOMPARE(m_core->value(QStringLiteral("StartMenuDir")), m_programs + QLatin1String("/Demo"));
}

void tst_StartMenuDirectoryPage::storedValueShownAndTrimmed()
{
    m_core->setValue(QStringLiteral("StartMenuDir"), QStringLiteral("Chosen"));
    newPage();
    QCOMPARE(lineEdit()->text(), QStringLiteral("Chosen"));
    // The blanks at both ends are dropped by startMenuDir() and in the stored path, while the one
    // inside the name stays.
    lineEdit()->setText(QStringLiteral("  Spaced Name  "));
    QCOMPARE(m_page->startMenuDir(), QStringLiteral("Spaced Name"));
    leave();
    QCOMPARE(m_core->value(QStringLiteral("StartMenuDir")), m_programs + QLatin1String("/Spaced Name"));
}

void tst_StartMenuDirectoryPage::listsTheUserFolders()
{
    newPage();
    // Folders only, in name order; the desktop entry beside them is no folder.
    QCOMPARE(listed(), (QStringList {QStringLiteral("Accessories"), QStringLiteral("Games"), QStringLiteral("Tools")}));
}

void tst_StartMenuDirectoryPage::chosenFolderComposesWithTheValue()
{
    m_core->setValue(QStringLiteral("StartMenuDir"), QStringLiteral("Demo"));
    newPage();
    auto list = m_page->findChild<QListWidget *>();
    // The row is looked up by name in the shown order, here row 2 after Accessories and Games.
    // Picking it puts the folder in front of the value: Tools and Demo become Tools/Demo.
    list->setCurrentRow(listed().indexOf(QStringLiteral("Tools")));
    QCOMPARE(lineEdit()->text(), QStringLiteral("Tools/Demo"));
    leave();
    QCOMPARE(m_core->value(QStringLiteral("StartMenuDir")), m_programs + QLatin1String("/Tools/Demo"));
}

void tst_StartMenuDirectoryPage::allUsersOnlyWhenExactlyTrue_data()
{
    QTest::addColumn<QString>("allUsers");
    QTest::addColumn<bool>("common");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("capital T") << "True" << false;
    QTest::newRow("unset") << QString() << false;
}

void tst_StartMenuDirectoryPage::allUsersOnlyWhenExactlyTrue()
{
    QFETCH(QString, allUsers);
    QFETCH(bool, common);
    // The unset row leaves AllUsers untouched instead of storing an empty text.
    if (!allUsers.isEmpty())
        m_core->setValue(QStringLiteral("AllUsers"), allUsers);
    newPage();
    leave();
    const QString base = common ? Platform::commonProgramsFolder() : m_programs;
    QCOMPARE(m_core->value(QStringLiteral("StartMenuDir")), base + QLatin1String("/Demo"));

    // For all users the machine's folders follow the user's, each name once.
    QStringList expected = {QStringLiteral("Accessories"), QStringLiteral("Games"), QStringLiteral("Tools")};
    // The machine's folders depend on where the test runs, so they are read rather than fixed.
    // With Games and Office there, the list is Accessories, Games, Tools, Office.
    if (common)
        expected += QDir(Platform::commonProgramsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    expected.removeDuplicates();
    QCOMPARE(listed(), expected);
}

void tst_StartMenuDirectoryPage::desktopFolderStoredAtConstruction()
{
    // Shows that the value comes from building the page, as nothing else happens between the two
    // checks.
    QVERIFY(m_core->value(QStringLiteral("DesktopDir")).isEmpty());
    newPage();
    QCOMPARE(m_core->value(QStringLiteral("DesktopDir")),
             QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

void tst_StartMenuDirectoryPage::grabPage()
{
    newPage();
    m_wizard->resize(800, 600);
    m_wizard->show();
    m_wizard->restart();
    QCOMPARE(m_wizard->currentId(), int(PackageManagerCore::StartMenuSelection));
    QCOMPARE(savePageGrab(m_wizard.get(), QStringLiteral("startmenudirectorypage-folders")), m_wizard->size());
}

// Provides the QApplication the widgets need. The moc include after it is required because the
// Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_StartMenuDirectoryPage)

#include "tst_startmenudirectorypage.moc"
