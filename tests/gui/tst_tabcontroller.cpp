/*
 * Checks how the controller reacts to the settings button and to restarts of the wizard. A changed
 * proxy choice has to reach the core, reset it and lead back to the first page, while an unchanged
 * dialog must leave everything as it was. Each test starts a window through startWith(), queues an
 * answer in a DialogAnswerer and then clicks the button. Spies on page and settings signals show
 * what did or did not follow.
 */
#include "corefixture.h"
#include "dialoganswerer.h"
#include "installergui.h"
#include "introductionpageimpl.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "packagemanagerpage.h"
#include "settings.h"
#include "settingsdialog.h"
#include "tabcontroller.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace Vireo;

namespace {

// A page that asks for the settings button and validates at once, so the
// wizard can be moved on without a fetch.
class SettingsPage : public PackageManagerPage
{
public:
    explicit SettingsPage(PackageManagerCore *core)
        : PackageManagerPage(core)
    {
        setLayout(new QVBoxLayout);
        // This request is what the controller follows when it decides whether the wizard offers
        // the button on a page.
        setSettingsButtonRequested(true);
    }
};

DialogAnswerer::Action chooseSystemProxy()
{
    return [](QWidget *dialog) {
        // Any other dialog is rejected, so it gets closed and the missing settings dialog shows up
        // in the test's later checks.
        if (!qobject_cast<SettingsDialog *>(dialog)) {
            DialogAnswerer::reject()(dialog);
            return;
        }
        dialog->findChild<QRadioButton *>(QStringLiteral("m_systemProxySettings"))->click();
        // The click on Ok goes through the dialog's own button, so the choice is taken over the
        // way it is for a user.
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    };
}

// Confirms a dialog without touching its fields, which gives the case of Ok with nothing changed.
// A dialog without such a button box is rejected.
DialogAnswerer::Action pressOk()
{
    return [](QWidget *dialog) {
        if (auto box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
            box->button(QDialogButtonBox::Ok)->click();
        else
            DialogAnswerer::reject()(dialog);
    };
}

// Both conditions count: the option says that the wizard has the button at all, and the visibility
// that it is really on screen. The option is tested first, so the button is not asked for when it
// is switched off.
bool settingsButtonShown(PackageManagerGui *gui)
{
    return gui->testOption(QWizard::HaveCustomButton1) && gui->button(QWizard::CustomButton1)->isVisible();
}

} // namespace

class tst_TabController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsButtonFollowsThePage();
    void okWithChangeRestartsTheWizard();
    void okWithoutChangeRestartsNothing();
    void restartWithoutChangeKeepsTheCoreSettings();
    void introductionMessagesClearedOnRestart();

private:
    void startWith(PackageManagerGui *gui);
    TestWizard *startWithTwoPages();
    // The answer has to be queued before this call, since the tests expect the dialog to have been
    // handled by the time the click returns.
    void clickSettings() { m_gui->button(QWizard::CustomButton1)->click(); }

    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TabController> m_controller;
    PackageManagerGui *m_gui = nullptr;
};

void tst_TabController::initTestCase()
{
    // Makes the type known to Qt's meta-type system, which queued connections and signal spies
    // need to carry such a value.
    qRegisterMetaType<Settings>();
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_TabController::init()
{
    // A message box without an answer of its own is rejected, so none waits for a user.
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
    m_core.reset(m_fixture->newCore());
    // Gives the core one user repository, so a test can tell whether it survives a change made in
    // the dialog.
    Repository user(QUrl(QStringLiteral("http://127.0.0.1:1/user")), false);
    m_core->settings().setUserRepositories({user});
    m_controller.reset(new TabController);
    m_controller->setManager(m_core.get());
    m_controller->setManagerParams({});
}

void tst_TabController::cleanup()
{
    // The controller goes before the core whose pointer it was given. The window was handed to the
    // controller, so m_gui is only cleared here and not deleted.
    m_controller.reset();
    m_gui = nullptr;
    m_core.reset();
}

// The controller takes the window and shows it from its first page.
void tst_TabController::startWith(PackageManagerGui *gui)
{
    m_gui = gui;
    m_controller->setGui(gui);
    // A result other than 0 fails the test, but the macro returns from this helper only.
    QCOMPARE(m_controller->init(), 0);
}

// Two pages that both ask for the settings button.
TestWizard *tst_TabController::startWithTwoPages()
{
    auto gui = new TestWizard(m_core.get());
    gui->setPage(PackageManagerCore::Introduction, new SettingsPage(m_core.get()));
    gui->setPage(PackageManagerCore::ComponentSelection, new SettingsPage(m_core.get()));
    startWith(gui);
    return gui;
}

void tst_TabController::settingsButtonFollowsThePage()
{
    startWith(new InstallerGui(m_core.get()));
    QCOMPARE(m_gui->currentId(), int(PackageManagerCore::Introduction));
    // An online installer's first page asks for it; the next pages do not.
    QVERIFY(settingsButtonShown(m_gui));
    // The id is passed in by hand and the wizard itself is not moved, so this checks the
    // controller's slot alone.
    m_controller->onCurrentIdChanged(PackageManagerCore::TargetDirectory);
    QVERIFY(!m_gui->testOption(QWizard::HaveCustomButton1));
    m_controller->onCurrentIdChanged(PackageManagerCore::Introduction);
    QVERIFY(settingsButtonShown(m_gui));
}

void tst_TabController::okWithChangeRestartsTheWizard()
{
    TestWizard *gui = startWithTwoPages();
    // Leaves the first page, as a return to it could not be noticed otherwise.
    gui->next();
    QCOMPARE(gui->currentId(), int(PackageManagerCore::ComponentSelection));
    QVERIFY(settingsButtonShown(gui));

    // The spies start after the move to the second page, so they hold only what the dialog sets
    // off.
    QSignalSpy pageChanges(gui, &QWizard::currentIdChanged);
    QSignalSpy coreChanges(m_core.get(), &PackageManagerCore::coreNetworkSettingsChanged);
    DialogAnswerer answerer;
    answerer.addAction(chooseSystemProxy());
    clickSettings();

    QCOMPARE(answerer.dialogsSeen(), 1);
    QCOMPARE(m_core->settings().proxyType(), Settings::SystemProxy);
    // The repository from init() has to be kept although only the proxy was changed.
    QCOMPARE(m_core->settings().userRepositories().size(), 1);
    QCOMPARE(coreChanges.count(), 1);
    QCOMPARE(m_core->status(), int(PackageManagerCore::Unfinished));
    // The return to the first page may come later through the event loop, so it is awaited for up
    // to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(gui->currentId(), int(PackageManagerCore::Introduction), 5000);
    QVERIFY(!pageChanges.isEmpty());
    QCOMPARE(pageChanges.last().at(0).toInt(), int(PackageManagerCore::Introduction));

    // The restart made no second connection: one click, one dialog.
    answerer.addAction(DialogAnswerer::reject());
    clickSettings();
    // A doubled connection would open two dialogs on this click and make the count 3.
    QCOMPARE(answerer.dialogsSeen(), 2);
}

void tst_TabController::okWithoutChangeRestartsNothing()
{
    TestWizard *gui = startWithTwoPages();
    gui->next();
    // Serves as a marker: a reset would turn the status into Unfinished, as in the test with a
    // change, so Canceled at the end shows that none took place.
    m_core->setCanceled();

    QSignalSpy pageChanges(gui, &QWizard::currentIdChanged);
    QSignalSpy coreChanges(m_core.get(), &PackageManagerCore::coreNetworkSettingsChanged);
    DialogAnswerer answerer;
    answerer.addAction(pressOk());
    clickSettings();
    QCOMPARE(answerer.dialogsSeen(), 1);
    // Gives a queued restart time to run; without the wait the checks below could pass before it
    // happened.
    QTest::qWait(50);
    QCOMPARE(gui->currentId(), int(PackageManagerCore::ComponentSelection));
    QCOMPARE(pageChanges.count(), 0);
    QCOMPARE(coreChanges.count(), 0);
    QCOMPARE(m_core->status(), int(PackageManagerCore::Canceled));
    QCOMPARE(m_core->settings().proxyType(), Settings::NoProxy);
}

// The maintenance window's restart page: the core is reset, its settings stay.
void tst_TabController::restartWithoutChangeKeepsTheCoreSettings()
{
    TestWizard *gui = startWithTwoPages();
    DialogAnswerer answerer;
    answerer.addAction(chooseSystemProxy());
    clickSettings();
    QTRY_COMPARE_WITH_TIMEOUT(gui->currentId(), int(PackageManagerCore::Introduction), 5000);

    // Settings changed by other means after the dialog are not overwritten
    // with the dialog's again.
    m_core->settings().setProxyType(Settings::NoProxy);
    // Moves away from the first page again, so the next return to it is the work of the signal.
    gui->next();
    QSignalSpy coreChanges(m_core.get(), &PackageManagerCore::coreNetworkSettingsChanged);
    // Sent by hand, with no dialog before it, so a restart is asked for without new settings.
    emit gui->gotRestarted();
    QTRY_COMPARE_WITH_TIMEOUT(gui->currentId(), int(PackageManagerCore::Introduction), 5000);
    QCOMPARE(m_core->settings().proxyType(), Settings::NoProxy);
    QCOMPARE(coreChanges.count(), 0);
}

void tst_TabController::introductionMessagesClearedOnRestart()
{
    startWith(new InstallerGui(m_core.get()));
    auto introduction = qobject_cast<IntroductionPageImpl *>(m_gui->page(PackageManagerCore::Introduction));
    QVERIFY(introduction);
    introduction->setErrorMessage(QStringLiteral("old error"));
    introduction->setMessage(QStringLiteral("old message"));
    // Compares the whole text of each label below the page, without relying on the names of the
    // labels.
    auto shows = [introduction](const QString &text) {
        for (QLabel *label : introduction->findChildren<QLabel *>()) {
            if (label->text() == text)
                return true;
        }
        return false;
    };
    QVERIFY(shows(QStringLiteral("old error")));

    DialogAnswerer answerer;
    // First the case without a change: no restart follows, so the old messages have to stay.
    answerer.addAction(pressOk());
    clickSettings();
    QTest::qWait(50);
    QVERIFY(shows(QStringLiteral("old error")));

    answerer.addAction(chooseSystemProxy());
    clickSettings();
    QCOMPARE(answerer.dialogsSeen(), 2);
    // The messages are expected to be gone as soon as the click returns, while the button below is
    // awaited.
    QVERIFY(!shows(QStringLiteral("old error")));
    QVERIFY(!shows(QStringLiteral("old message")));
    QTRY_VERIFY_WITH_TIMEOUT(settingsButtonShown(m_gui), 5000);
}

// Creates the QApplication before the test object, which the windows and the event loop of these
// tests depend on.
QTEST_MAIN(tst_TabController)

#include "tst_tabcontroller.moc"
