/*
 * Checks what the finished page does with the program it can start: how the argument text is
 * split, that the program runs with exactly those arguments, and when it is not offered or
 * started. init() gives each test a new core and a wizard holding just this page. The tests set
 * RunProgram on the core and call handleFinishClicked() directly. Evidence of a start is the file
 * written by a small shell script from markerProgram().
 */
#include "corefixture.h"
#include "finishedpage.h"
#include "packagemanagercore.h"
#include "wizardfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Vireo;

class tst_FinishedPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void argumentsSplitAtSpaces_data();
    void argumentsSplitAtSpaces();
    void programStartsFromArgumentList();
    void uncheckedStartsNothing();
    void unfinishedRunOffersNothing();
    void restartPageLeadsToIntroduction();

private:
    QString markerProgram();

    // Shared by all tests and deleted with the test object, so files from one test are still there
    // in the next.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TestWizard> m_wizard;
    FinishedPage *m_page = nullptr;
};

void tst_FinishedPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_FinishedPage::init()
{
    m_core.reset(m_fixture->newCore());
    m_wizard.reset(new TestWizard(m_core.get()));
    m_page = new FinishedPage(m_core.get());
    // As the single page it is also the start page, so restart() lands on it. The wizard takes
    // ownership.
    m_wizard->setPage(PackageManagerCore::InstallationFinished, m_page);
}

void tst_FinishedPage::cleanup()
{
    // Destroyed before the core that it and its page point to.
    m_wizard.reset();
    m_core.reset();
}

// Writes each argument it gets on a line of its own to "args".
QString tst_FinishedPage::markerProgram()
{
    const QString path = m_dir.filePath(QStringLiteral("marker.sh"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The list is written under a temporary name and then renamed, so a test waiting for
    // "marker.sh.args" never finds it half written. "$0" is the script's own path, which puts both
    // files beside it.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    // The path is the same for each caller, so a result left by an earlier test would look like a
    // new start.
    QFile::remove(path + QLatin1String(".args"));
    return path;
}

// Runs of spaces count as one separator and leave no empty arguments. Quotes have no special
// meaning: "a b" in quotes gives two arguments, each keeping one quote character.
void tst_FinishedPage::argumentsSplitAtSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("two spaces") << "--greet  world" << QStringList{ "--greet", "world" };
    QTest::newRow("edges") << "  a " << QStringList{ "a" };
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("no quoting") << "\"a b\"" << QStringList{ "\"a", "b\"" };
}

void tst_FinishedPage::argumentsSplitAtSpaces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QCOMPARE(FinishedPage::splitRunProgramArguments(text), arguments);
}

void tst_FinishedPage::programStartsFromArgumentList()
{
    const QString program = markerProgram();
    const QString injected = m_dir.filePath(QStringLiteral("injected"));
    m_core->setValue(QStringLiteral("RunProgram"), program);
    // Words a shell would act on reach the program as plain arguments.
    m_core->setValue(QStringLiteral("RunProgramArguments"), QStringLiteral("one  $HOME;touch %1").arg(injected));
    m_page->handleFinishClicked();

    QFile args(program + QLatin1String(".args"));
    // The script runs as a separate process, so its result is polled for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(args.exists(), 10000);
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The text splits into "one", "$HOME;touch" and the path, with no variable expanded and no
    // command run. This count of three relies on a temporary path without spaces.
    QCOMPARE(QString::fromUtf8(args.readAll()),
             QStringLiteral("one\n$HOME;touch\n%1\n").arg(injected));
    QVERIFY(!QFile::exists(injected));
}

void tst_FinishedPage::uncheckedStartsNothing()
{
    const QString program = markerProgram();
    m_core->setValue(QStringLiteral("RunProgram"), program);
    // The program is set, so the cleared box alone holds back the start.
    m_page->findChild<QCheckBox *>(QStringLiteral("RunItCheckBox"))->setChecked(false);
    m_page->handleFinishClicked();
    // When nothing starts there is no event to wait for, so a fixed pause gives an unwanted start
    // time to leave its file.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(program + QLatin1String(".args")));
}

// The core has not performed an installation, so entering the page gives the failure title and
// hides and clears the box, even though RunProgram is set.
void tst_FinishedPage::unfinishedRunOffersNothing()
{
    m_core->setValue(QStringLiteral("RunProgram"), QStringLiteral("/bin/true"));
    m_wizard->show();
    m_wizard->restart();
    QCOMPARE(m_wizard->currentId(), int(PackageManagerCore::InstallationFinished));
    auto box = m_page->findChild<QCheckBox *>(QStringLiteral("RunItCheckBox"));
    QVERIFY(!box->isVisible());
    QVERIFY(!box->isChecked());
    QVERIFY(m_page->title().endsWith(QLatin1String("Wizard failed.")));
    grabToBuildFolder(m_wizard.get(), QStringLiteral("finishedpage"));
}

void tst_FinishedPage::restartPageLeadsToIntroduction()
{
    // Works without a wizard, since nextId() answers from the page alone. As a local it is gone
    // before cleanup() destroys the core.
    RestartPage restart(m_core.get());
    QCOMPARE(restart.objectName(), QStringLiteral("RestartPage"));
    QCOMPARE(restart.nextId(), int(PackageManagerCore::Introduction));
}

QTEST_MAIN(tst_FinishedPage)

#include "tst_finishedpage.moc"
