/*
 * Checks the two target folder pages: the text they show and store, the problems they report while
 * a path is typed, and the message boxes they raise on validation. Tables describe a folder by a
 * short word, makeTarget() builds it on disk, and validateRow() runs the row on whichever page it
 * is given. A private home folder and a temporary folder last for the whole run, while core and
 * wizard are new for each row. Message box answers are kept in a shared handler, so a row has to
 * take back what it set.
 */
#include "corefixture.h"
#include "fixtureinstaller.h"
#include "messageboxhandler.h"
#include "messageboxrecorder.h"
#include "packagemanagercore.h"
#include "settings.h"
#include "targetdirectorypageimpl.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace Vireo;

class tst_TargetDirectoryPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultTargetDir_data();
    void defaultTargetDir();
    void pageShowsAndKeepsTheTarget();
    void baseValidation_data();
    void baseValidation();

    void targetDirectoryProblem_data();
    void targetDirectoryProblem();
    void problemLabelFollowsTyping();
    void installerValidation_data();
    void installerValidation();

private:
    // A folder under the test's own folder, made from the row's description.
    QString makeTarget(const QString &kind);
    QString tooLongPath(int length) const;
    // Runs the current row of a validation table on the page.
    void validateRow(TargetDirectoryPage *page);

    // Lives as long as the test object, so folders of earlier rows are still there when later rows
    // run.
    QTemporaryDir m_dir;
    QString m_home;
    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TestWizard> m_wizard;
};

void tst_TargetDirectoryPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The home check must meet a home of our own, with something in it.
    m_home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(m_home));
    QFile note(m_home + QStringLiteral("/notes.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    // Set before the fixture and the cores are made, since the page's default target is derived
    // from the home folder.
    qputenv("HOME", QFile::encodeName(m_home));
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_TargetDirectoryPage::init()
{
    // Unless a row sets an answer for its box, the box is rejected, which stands for a user who
    // says no.
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
    m_core.reset(m_fixture->newCore());
    // The blank is there on purpose: the page's message shows the name as it is, while the default
    // folder drops it.
    m_core->setValue(QStringLiteral("ProductName"), QStringLiteral("My Product"));
    m_wizard.reset(new TestWizard(m_core.get()));
}

void tst_TargetDirectoryPage::cleanup()
{
    // The wizard owns the pages, and these were built on the core's pointer, so it has to go
    // first.
    m_wizard.reset();
    m_core.reset();
}

QString tst_TargetDirectoryPage::makeTarget(const QString &kind)
{
    // Counts through all rows, so each gets a path of its own (target1, target2 and so on) and
    // finds nothing left by an earlier one. Kinds that return a fixed path use up a number too.
    static int counter = 0;
    const QString path = m_dir.filePath(QStringLiteral("target%1").arg(++counter));
    // Opening for writing is enough to create an empty file, and it is closed when the QFile goes
    // out of scope.
    auto touch = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly);
    };
    // Kinds handled from here down to the root cases return early, because for them no folder may
    // be created at the path.
    if (kind == QLatin1String("missing"))
        return path;
    if (kind == QLatin1String("file")) {
        touch(path);
        return path;
    }
    if (kind == QLatin1String("dangling link")) {
        // Nothing is created under the name the link points to, so the link itself exists while
        // its target does not.
        QFile::link(path + QStringLiteral(".nowhere"), path);
        return path;
    }
    if (kind == QLatin1String("fifo")) {
        // A named pipe is neither folder nor regular file. The call is POSIX, so the test needs a
        // Unix system.
        mkfifo(QFile::encodeName(path).constData(), 0600);
        return path;
    }
    if (kind == QLatin1String("home"))
        return m_home + QLatin1Char('/');
    if (kind == QLatin1String("link to home")) {
        // The link has another path than the home and matches it only once it is resolved.
        QFile::link(m_home, path);
        return path;
    }
    if (kind == QLatin1String("root"))
        return QStringLiteral("/");
    if (kind == QLatin1String("root twice"))
        return QStringLiteral("//");
    // The remaining kinds start as a folder. For "empty" none of the branches below applies, so it
    // stays without content.
    QDir().mkpath(path);
    // The names decide the case: a dot file is hidden from a plain listing, "uninstall" marks an
    // existing installation, and the lock is named after the tool in the settings, as in
    // uninstall.lock.
    if (kind == QLatin1String("hidden only"))
        touch(path + QStringLiteral("/.config"));
    else if (kind == QLatin1String("files"))
        touch(path + QStringLiteral("/readme.txt"));
    else if (kind == QLatin1String("installation"))
        touch(path + QStringLiteral("/uninstall"));
    else if (kind == QLatin1String("lock only"))
        touch(path + QLatin1Char('/') + m_core->settings().uninstallerName() + QStringLiteral(".lock"));
    return path;
}

void tst_TargetDirectoryPage::defaultTargetDir_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("expected");
    QTest::newRow("home") << "/home/u1" << "My Product" << "/home/u1/MyProduct";
    // A home with a blank in it is not used as the base, so the product folder ends up directly
    // below the root.
    QTest::newRow("space in home") << "/home/u 1" << "My Product" << "/MyProduct";
}

void tst_TargetDirectoryPage::defaultTargetDir()
{
    QFETCH(QString, home);
    QFETCH(QString, product);
    QFETCH(QString, expected);
    QCOMPARE(TargetDirectoryPage::defaultTargetDir(home, product), expected);
}

void tst_TargetDirectoryPage::pageShowsAndKeepsTheTarget()
{
    auto *page = new TargetDirectoryPage(m_core.get());
    // A page in front is needed so that next() and back() can enter and leave the target page.
    m_wizard->setPage(PackageManagerCore::Introduction, new PackageManagerPage(m_core.get()));
    m_wizard->setPage(PackageManagerCore::TargetDirectory, page);
    QCOMPARE(page->objectName(), QStringLiteral("TargetDirectoryPage"));
    QCOMPARE(page->title(), QStringLiteral("Installation Folder"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("MessageLabel"))->text(),
             QStringLiteral("Please specify the folder where My Product will be installed."));
    QVERIFY(page->findChild<QAbstractButton *>(QStringLiteral("BrowseDirectoryButton")));

    m_wizard->show();
    m_wizard->next();
    // Entering the page with no TargetDir set fills in the default: the home folder plus the
    // product name without its blank.
    QCOMPARE(page->targetDir(), m_home + QStringLiteral("/MyProduct"));
    grabToBuildFolder(m_wizard.get(), QStringLiteral("target-directory-page"));

    auto *edit = page->findChild<QLineEdit *>(QStringLiteral("TargetDirectoryLineEdit"));
    // Relative and with a blank at the end, to show what is changed on the way and what is kept.
    edit->setText(QStringLiteral("relative/place "));
    m_wizard->back();
    // Leaving by back() stores the text exactly as typed.
    QCOMPARE(m_core->value(QStringLiteral("TargetDir")), QStringLiteral("relative/place "));
    m_wizard->next();
    // On the way in again the stored text is made absolute against the current folder, and the
    // blank at the end is still there.
    QCOMPARE(page->targetDir(), QDir::currentPath() + QStringLiteral("/relative/place "));
    // Calling this on a path that is already absolute has to leave it unchanged.
    page->targetDirSelected();
    QCOMPARE(page->targetDir(), QDir::currentPath() + QStringLiteral("/relative/place "));
}

void tst_TargetDirectoryPage::baseValidation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("removeTargetDir");
    // The column says whether the expected box is answered with Yes. An empty name in "box" means
    // that no box may appear.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("box");

    QTest::newRow("empty text") << "empty text" << "true" << false << false << "EmptyTargetDirectoryMessage";
    QTest::newRow("empty folder") << "empty" << "true" << false << true << "";
    // What a killed run leaves is no file of the user's.
    QTest::newRow("only a run's lock") << "lock only" << "true" << false << true << "";
    // This page refuses the root even when the folder would be kept; the installer's own page
    // accepts that, as its "kept root" row shows.
    QTest::newRow("root") << "root" << "false" << false << false << "ForbiddenTargetDirectoryMessage";
    QTest::newRow("root twice") << "root twice" << "false" << false << false << "ForbiddenTargetDirectoryMessage";
    QTest::newRow("files, kept") << "files" << "" << false << true << "";
    // An empty value and any spelling of false keep the folder, so its files need no question.
    QTest::newRow("files, kept by FALSE") << "files" << "FALSE" << false << true << "";
    QTest::newRow("files, wiped, no") << "files" << "true" << false << false << "OverwriteTargetDirectoryMessage";
    // Here "1" has the same effect as "true": the files would be removed, so the user is asked
    // first.
    QTest::newRow("files, wiped, yes") << "files" << "1" << true << true << "OverwriteTargetDirectoryMessage";
    QTest::newRow("hidden only, wiped") << "hidden only" << "true" << false << false
                                        << "OverwriteTargetDirectoryMessage";
    QTest::newRow("missing") << "missing" << "true" << false << true << "";
    // A plain file at the path passes on this page, while the installer's page reports it as a
    // wrong target.
    QTest::newRow("file") << "file" << "true" << false << true << "";
}

void tst_TargetDirectoryPage::baseValidation()
{
    validateRow(new TargetDirectoryPage(m_core.get()));
}

// Shared by both validation tests, whose tables have the same columns. The page passes to the
// wizard here, so callers must not delete it.
void tst_TargetDirectoryPage::validateRow(TargetDirectoryPage *page)
{
    QFETCH(QString, kind);
    QFETCH(QString, removeTargetDir);
    QFETCH(bool, yes);
    QFETCH(bool, accepted);
    QFETCH(QString, box);

    m_core->setValue(QStringLiteral("RemoveTargetDir"), removeTargetDir);
    m_wizard->setPage(PackageManagerCore::TargetDirectory, page);
    // The page has to be on screen, since the installer's page skips its checks while hidden.
    m_wizard->show();
    // The empty text is set directly because makeTarget() gives back a path for each kind.
    page->setTargetDir(kind == QLatin1String("empty text") ? QString() : makeTarget(kind));

    if (yes)
        MessageBoxHandler::instance()->setAutomaticAnswer(box, QMessageBox::Yes);
    // Created just before the validation, so it records only the boxes which that call raises.
    MessageBoxRecorder boxes;
    QCOMPARE(page->validatePage(), accepted);
    // Takes the automatic answer back, as the handler outlives this row and a later one may expect
    // a rejection for the same box.
    MessageBoxHandler::instance()->setAutomaticAnswer(box, QMessageBox::NoButton);
    // Compares the full list, so a second box or an unexpected one fails the row as well.
    QCOMPARE(boxes.identifiers(), box.isEmpty() ? QStringList() : QStringList { box });
}

// The length includes the leading slash: 230 gives the slash and 229 letters.
QString tst_TargetDirectoryPage::tooLongPath(int length) const
{
    return QStringLiteral("/") + QString(length - 1, QLatin1Char('a'));
}

void tst_TargetDirectoryPage::targetDirectoryProblem_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("problem");

    const QString relative = QStringLiteral("The installation path cannot be relative, please specify an absolute path.");
    const QString tooLong = QStringLiteral("The path you have entered is too long, please make sure to specify a valid path.");
    const QString forbidden = QStringLiteral("The installation path must not contain %1, please specify a valid folder.");
    const QString nonAscii = QStringLiteral("The path or installation directory contains non ASCII characters. This is "
        "currently not supported! Please choose a different path or installation directory.");

    QTest::newRow("empty") << "" << ""
        << "The installation path cannot be empty, please specify a valid folder.";
    QTest::newRow("relative") << "" << "opt/app" << relative;
    // Drive letters and backslashes do not make a path absolute here, so both rows get the same
    // message as a plain relative path.
    QTest::newRow("drive letter") << "" << "C:/Program" << relative;
    QTest::newRow("backslashes") << "" << "\\\\server\\share" << relative;
    QTest::newRow("plain") << "" << "/opt/app" << "";
    // The tool's default name "uninstall" has 9 characters: 231 + 9 + 20 = 260.
    QTest::newRow("230 long") << "" << tooLongPath(230) << "";
    QTest::newRow("231 long") << "" << tooLongPath(231) << tooLong;
    // The limit moves with the tool's name: "maintenancetool" has 15 characters, so 230 + 15 + 20
    // = 265 is too long, while the default name gives 259 and passes.
    QTest::newRow("longer tool name") << "<UninstallerName>maintenancetool</UninstallerName>" << tooLongPath(230)
                                      << tooLong;
    QTest::newRow("space") << "" << "/opt/Program Files/App" << forbidden.arg("[~<>|?*!@#$%^&:,; ]");
    // The setting also takes the blank out of the forbidden set, which is why the next row expects
    // a message without it.
    QTest::newRow("space allowed") << "<AllowSpaceInPath>true</AllowSpaceInPath>" << "/opt/Program Files/App"
                                   << "";
    QTest::newRow("tilde with spaces allowed") << "<AllowSpaceInPath>true</AllowSpaceInPath>" << "/opt/a~b"
                                               << forbidden.arg("[~<>|?*!@#$%^&:,;]");
    QTest::newRow("colon") << "" << "/opt/a:b" << forbidden.arg("[~<>|?*!@#$%^&:,; ]");
    QTest::newRow("first characters count") << "" << "/~/app" << forbidden.arg("[~<>|?*!@#$%^&:,; ]");
    QTest::newRow("non ascii") << "" << "/opt/\u00e4pp" << nonAscii;
    QTest::newRow("non ascii allowed") << "<AllowNonAsciiCharacters>true</AllowNonAsciiCharacters>"
                                       << "/opt/\u00e4pp" << "";
    // Also where every other character is allowed.
    const QString control = QStringLiteral("The installation path must not contain control characters such as a "
                                           "newline or a tab, please specify a valid folder.");
    const QString lenient = QStringLiteral("<AllowSpaceInPath>true</AllowSpaceInPath>"
                                           "<AllowNonAsciiCharacters>true</AllowNonAsciiCharacters>");
    QTest::newRow("newline") << lenient << "/opt/app\nfolder" << control;
    QTest::newRow("tab") << lenient << "/opt/app\tfolder" << control;
    QTest::newRow("carriage return") << lenient << "/opt/app\r" << control;
    // The bracket ends the hex escape, so the path holds the escape character followed by ordinary
    // text.
    QTest::newRow("escape") << lenient << "/opt/\x1b[2Japp" << control;
    // This character has the code 127, so a check for codes below the blank alone would let it
    // through.
    QTest::newRow("delete") << lenient << "/opt/app\x7f" << control;
}

void tst_TargetDirectoryPage::targetDirectoryProblem()
{
    QFETCH(QString, config);
    QFETCH(QString, path);
    QFETCH(QString, problem);

    if (!config.isEmpty()) {
        // Inside this block the name means the configuration file. The row's own path is hidden
        // here and used again below.
        const QString path = m_dir.filePath(QStringLiteral("config.xml"));
        QFile file(path);
        // The same file name serves each row with a configuration, so the old content is cut off
        // first.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(FixtureInstaller::configXml(config));
        file.close();
        // Replaces the settings inside the core, before the page is built on it.
        m_core->settings() = Settings::readConfigFile(path, m_dir.path(), Settings::StrictParseMode);
    }
    // Needs no wizard: the problem text and the completeness are asked from the page directly.
    TargetDirectoryPageImpl page(m_core.get());
    page.setTargetDir(path);
    QCOMPARE(page.targetDirectoryProblem(), problem);
    // The page counts as complete exactly when there is no problem to report.
    QCOMPARE(page.isComplete(), problem.isEmpty());
}

void tst_TargetDirectoryPage::problemLabelFollowsTyping()
{
    auto *page = new TargetDirectoryPageImpl(m_core.get());
    m_wizard->setPage(PackageManagerCore::Introduction, new PackageManagerPage(m_core.get()));
    m_wizard->setPage(PackageManagerCore::TargetDirectory, page);
    // With a page behind it the target page is not the last one, so the wizard shows Next there
    // instead of Finish.
    m_wizard->setPage(PackageManagerCore::ComponentSelection, new PackageManagerPage(m_core.get()));
    m_wizard->show();
    m_wizard->next();

    auto *edit = page->findChild<QLineEdit *>(QStringLiteral("TargetDirectoryLineEdit"));
    auto *label = page->findChild<QLabel *>(QStringLiteral("TargetDirectoryProblemLabel"));
    QVERIFY(label);
    // Two places after the message: below the message and its neighbour.
    auto *layout = qobject_cast<QBoxLayout *>(page->layout());
    QCOMPARE(layout->indexOf(label), layout->indexOf(page->findChild<QLabel *>(QStringLiteral("MessageLabel"))) + 2);

    // The default path is fine, so the button starts enabled and the change below is due to the
    // typing.
    QVERIFY(m_wizard->isButtonEnabled(QWizard::NextButton));
    // The blank alone makes this path invalid under the default settings; the label and the button
    // have to follow without a further call.
    edit->setText(QStringLiteral("/opt/my app"));
    QVERIFY(!m_wizard->isButtonEnabled(QWizard::NextButton));
    QVERIFY(label->text().startsWith(QStringLiteral("The installation path must not contain")));
    grabToBuildFolder(m_wizard.get(), QStringLiteral("target-directory-page-problem"));
    edit->setText(QStringLiteral("/opt/myapp"));
    QVERIFY(m_wizard->isButtonEnabled(QWizard::NextButton));
    QCOMPARE(label->text(), QString());
}

void tst_TargetDirectoryPage::installerValidation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("removeTargetDir");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("box");

    // The columns have the same meaning as in the base table, but the box names and some results
    // differ for this page.
    QTest::newRow("kept folder") << "files" << "false" << false << true << "";
    QTest::newRow("kept root") << "root" << "" << false << true << "";
    QTest::newRow("empty folder") << "empty" << "true" << false << true << "";
    // What a killed run leaves is no file of the user's.
    QTest::newRow("only a run's lock") << "lock only" << "true" << false << true << "";
    QTest::newRow("root") << "root" << "true" << false << false << "ForbiddenTargetDirectory";
    QTest::newRow("root twice") << "root twice" << "true" << false << false << "ForbiddenTargetDirectory";
    QTest::newRow("home with slash") << "home" << "true" << false << false << "ForbiddenTargetDirectory";
    QTest::newRow("link to home") << "link to home" << "true" << false << false << "ForbiddenTargetDirectory";
    // Answered with Yes and still refused: an existing installation is only reported, and the
    // answer cannot override it.
    QTest::newRow("installation") << "installation" << "true" << true << false << "TargetDirectoryInUse";
    QTest::newRow("files, no") << "files" << "true" << false << false << "OverwriteTargetDirectory";
    QTest::newRow("files, yes") << "files" << "true" << true << true << "OverwriteTargetDirectory";
    QTest::newRow("hidden only") << "hidden only" << "true" << false << false << "OverwriteTargetDirectory";
    QTest::newRow("file") << "file" << "true" << false << false << "WrongTargetDirectory";
    QTest::newRow("dangling link") << "dangling link" << "true" << false << false << "WrongTargetDirectory";
    QTest::newRow("fifo") << "fifo" << "true" << false << false << "WrongTargetDirectory";
    // A path where nothing exists yet is accepted without a question, even with removal switched
    // on.
    QTest::newRow("missing") << "missing" << "true" << false << true << "";
}

void tst_TargetDirectoryPage::installerValidation()
{
    auto *page = new TargetDirectoryPageImpl(m_core.get());
    validateRow(page);
    // A failed check in validateRow() leaves only that helper, so the failure has to be looked up
    // here to stop the test.
    if (QTest::currentTestFailed())
        return;
    // A page that is not shown lets everything through.
    m_wizard->hide();
    // The target is still the one from the row, so even a refused one such as the root has to pass
    // now.
    QVERIFY(page->validatePage());
}

// Supplies the QApplication that the wizard and its pages require before the first test function
// runs.
QTEST_MAIN(tst_TargetDirectoryPage)
#include "tst_targetdirectorypage.moc"
