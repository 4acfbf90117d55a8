/*
 * Drives the wizard through its own calls and the core's signals: button layout, scripted clicks,
 * pages and widgets added at run time, page hooks and the questions asked on cancel. Each test and
 * each data row starts with a new core and wizard; several tests that need another mode drop the
 * wizard, switch the core and build the wizard again. Small page classes record their hooks or
 * refuse to go on, so the wizard's reactions can be seen without real pages. Standard pages have
 * widely spaced ids, and a dynamic page takes a free id just below the page it precedes. Message
 * boxes are answered by a handler shared by the whole process, so its settings outlast a single
 * test.
 */
#include "component.h"
#include "corefixture.h"
#include "introductionpage.h"
#include "messageboxhandler.h"
#include "messageboxrecorder.h"
#include "packagemanagercore.h"
#include "packagemanagerpage.h"
#include "wizardfixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace Vireo;

// Both types serve as data columns in buttonLayout_data(), and QTest stores column values as meta
// types. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QWizard::WizardOptions)
Q_DECLARE_METATYPE(QList<QWizard::WizardButton>)

namespace {

// Records its hooks, so tests see when the wizard runs them.
class RecordingPage : public PackageManagerPage
{
public:
    explicit RecordingPage(PackageManagerCore *core)
        : PackageManagerPage(core)
    {
        // Widgets can be inserted only into a page that has a layout; widgetInsertionAndRemoval()
        // relies on this one and uses a bare PackageManagerPage for the opposite case.
        setLayout(new QVBoxLayout);
    }
    // Names of the hooks in the order they ran, so a test can compare the whole sequence and also
    // notice a hook that ran twice.
    QStringList hooks;

protected:
    void entering() override { hooks << QStringLiteral("entering"); }
    void leaving() override { hooks << QStringLiteral("leaving"); }
};

// A page that does not let the wizard go on, in one of the two ways a page can.
class RefusingPage : public RecordingPage
{
public:
    // With complete false the wizard keeps Next disabled; with complete true and valid false Next
    // can be pressed, but validatePage() turns it down. The title is set because the failure text
    // for an incomplete page quotes it.
    RefusingPage(PackageManagerCore *core, bool complete, bool valid)
        : RecordingPage(core)
        , m_complete(complete)
        , m_valid(valid)
    {
        setTitle(QStringLiteral("Wants More"));
    }
    bool isComplete() const override { return m_complete; }
    bool validatePage() override
    {
        // The reason carries markup on purpose: refusedScriptedNext() expects the same sentence
        // without the tags.
        if (!m_valid)
            setRefusalReason(QStringLiteral("<b>The page wants more.</b>"));
        return m_valid;
    }

private:
    bool m_complete;
    bool m_valid;
};

// Makes a form without a parent, as the insertion signals take it; the wizard then puts it into a
// page of its own. The object name matters, because the page is named after it: "MyForm" gives
// "DynamicMyForm". An empty title leaves the window title empty.
QWidget *newForm(const QString &name, const QString &title = QString())
{
    auto *form = new QWidget;
    form->setObjectName(name);
    form->setWindowTitle(title);
    auto *layout = new QVBoxLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Form %1").arg(name)));
    return form;
}

} // namespace

class tst_PackageManagerGui : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void titleFollowsMode();
    void buttonLayout_data();
    void buttonLayout();
    void settingsButtonRebuildsOnlyOnChange();
    void clickButton_data();
    void clickButton();
    void clickButtonAfterDelay();
    void refusedScriptedNext_data();
    void refusedScriptedNext();
    void defaultButtonTexts();

    void dynamicPagesGoBeforeTheirStandardPage();
    void dynamicPageRequestedAgainMoves();
    void dynamicPageFollowsItsForm();
    void pageWidgetByObjectName();
    void hideAndShowPutsTheSamePageBack();
    void widgetInsertionAndRemoval();
    void validatorGoesToTheNamedPage();

    void freshPageSkipsFirstLeaving();
    void pageBaseDefaults();
    void licencePageSkipped_data();
    void licencePageSkipped();

    void cancelOnFirstAndLastPageClosesAtOnce_data();
    void cancelOnFirstAndLastPageClosesAtOnce();
    void cancelElsewhereAsks_data();
    void cancelElsewhereAsks();

    void introductionPage();

private:
    // Declared in the order of dependence, so that destruction runs backwards: wizard, then core,
    // then fixture.
    std::unique_ptr<CoreFixture> m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<TestWizard> m_wizard;
};

void tst_PackageManagerGui::initTestCase()
{
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
}

void tst_PackageManagerGui::init()
{
    // The handler is one shared instance, and refusedScriptedNext() changes its default action.
    // Setting it here gives each test the same start and keeps an unexpected box from waiting for
    // a user.
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::Reject);
    m_core.reset(m_fixture->newCore());
    m_wizard.reset(new TestWizard(m_core.get()));
}

void tst_PackageManagerGui::cleanup()
{
    // The wizard was built on the core and must be gone before it.
    m_wizard.reset();
    m_core.reset();
}

// The title is compared for a wizard built in each mode. The first wizard is destroyed before the
// core changes over, so the core has one wizard at a time and the second one sees the new mode
// from its constructor on.
void tst_PackageManagerGui::titleFollowsMode()
{
    QCOMPARE(m_wizard->windowTitle(), QStringLiteral("Fixture Installer Setup"));
    // The core knows its wizard as soon as it is constructed, before any page is set or shown.
    QCOMPARE(m_core->guiObject(), m_wizard.get());
    m_wizard.reset();
    m_core->setPackageManager();
    m_wizard.reset(new TestWizard(m_core.get()));
    QCOMPARE(m_wizard->windowTitle(), QStringLiteral("Maintain Fixture Installer"));
}

// Each row gives a set of options and the full expected order from left to right. Back, Next,
// Commit and Finish stay together in this order; the options move Help and Cancel around them or
// add custom buttons.
void tst_PackageManagerGui::buttonLayout_data()
{
    QTest::addColumn<QWizard::WizardOptions>("options");
    QTest::addColumn<QList<QWizard::WizardButton>>("expected");

    using W = QWizard;
    QTest::newRow("plain") << QWizard::WizardOptions()
        << QList<W::WizardButton> { W::Stretch, W::BackButton, W::NextButton, W::CommitButton, W::FinishButton,
                                    W::CancelButton };
    // Help and the first custom button stand left of the stretch, which pushes the navigation
    // buttons to the right edge.
    QTest::newRow("help left, settings") << QWizard::WizardOptions(W::HaveHelpButton | W::HaveCustomButton1)
        << QList<W::WizardButton> { W::HelpButton, W::CustomButton1, W::Stretch, W::BackButton, W::NextButton,
                                    W::CommitButton, W::FinishButton, W::CancelButton };
    QTest::newRow("help right, cancel left")
        << QWizard::WizardOptions(W::HaveHelpButton | W::HelpButtonOnRight | W::CancelButtonOnLeft)
        << QList<W::WizardButton> { W::Stretch, W::CancelButton, W::BackButton, W::NextButton, W::CommitButton,
                                    W::FinishButton, W::HelpButton };
    // Custom buttons 2 and 3 come after the stretch, next to Back, unlike custom button 1 in the
    // row above that has it.
    QTest::newRow("no cancel, custom 2 and 3")
        << QWizard::WizardOptions(W::NoCancelButton | W::HaveCustomButton2 | W::HaveCustomButton3)
        << QList<W::WizardButton> { W::Stretch, W::CustomButton2, W::CustomButton3, W::BackButton, W::NextButton,
                                    W::CommitButton, W::FinishButton };
}

void tst_PackageManagerGui::buttonLayout()
{
    QFETCH(QWizard::WizardOptions, options);
    QFETCH(QList<QWizard::WizardButton>, expected);
    // setOptions() replaces the whole set, and no row names the two NoBackButton options. That
    // they are on at the end shows that updating the layout brings them back, whatever a caller
    // had set before.
    m_wizard->setOptions(options);
    m_wizard->updateButtonLayout();
    QCOMPARE(m_wizard->buttonLayout(), expected);
    QVERIFY(m_wizard->testOption(QWizard::NoBackButtonOnStartPage));
    QVERIFY(m_wizard->testOption(QWizard::NoBackButtonOnLastPage));
}

// showSettingsButton() rebuilds the button row only if the button's presence really changes.
// Custom button 2 serves as the probe: its option is set without a rebuild, so it would show up in
// the layout if the second, needless request rebuilt the row.
void tst_PackageManagerGui::settingsButtonRebuildsOnlyOnChange()
{
    QSignalSpy settings(m_wizard.get(), &PackageManagerGui::settingsButtonClicked);
    m_wizard->showSettingsButton(true);
    QVERIFY(m_wizard->buttonLayout().contains(QWizard::CustomButton1));
    QCOMPARE(m_wizard->buttonText(QWizard::CustomButton1), QStringLiteral("Settings"));
    // A layout set by hand survives a request that changes nothing.
    m_wizard->setOption(QWizard::HaveCustomButton2);
    m_wizard->showSettingsButton(true);
    QVERIFY(!m_wizard->buttonLayout().contains(QWizard::CustomButton2));

    // The click has to come out of the wizard as settingsButtonClicked, which is what listeners
    // connect to.
    m_wizard->button(QWizard::CustomButton1)->click();
    QCOMPARE(settings.count(), 1);
    m_wizard->setSettingsButtonEnabled(false);
    QVERIFY(!m_wizard->button(QWizard::CustomButton1)->isEnabled());

    m_wizard->showSettingsButton(false);
    QVERIFY(!m_wizard->buttonLayout().contains(QWizard::CustomButton1));
    // The button object can still be reached when it is not in the layout, but clicking it must
    // not emit the signal again, so the count stays at 1.
    m_wizard->button(QWizard::CustomButton1)->click();
    QCOMPARE(settings.count(), 1);
}

// Buttons are plain ints, so that values outside the enum can be passed as scripts might do. The
// column "clicked" names the button that must really receive the click, with -1 for none;
// "warning" is the message expected when no button is found.
void tst_PackageManagerGui::clickButton_data()
{
    QTest::addColumn<bool>("maintenance");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QString>("warning");

    const int finished = PackageManagerCore::InstallationFinished;
    const int target = PackageManagerCore::TargetDirectory;
    QTest::newRow("installer finish on finished page") << false << finished << 3 << 3 << QString();
    // On the finished page in maintenance mode a request for Finish (3) presses Cancel (4)
    // instead. The next row shows that on another page the same request still presses Finish.
    QTest::newRow("maintenance finish on finished page") << true << finished << 3 << 4 << QString();
    QTest::newRow("maintenance finish elsewhere") << true << target << 3 << 3 << QString();
    QTest::newRow("next") << false << target << 1 << 1 << QString();
    // Stretch is a valid enum value, so the message can name it, but there is no button behind it;
    // 12 and -1 are outside the enum and are reported as unknown.
    QTest::newRow("stretch") << false << target << 9 << -1
                             << QStringLiteral("Button with type: \"QWizard::Stretch\" not found!");
    QTest::newRow("out of range") << false << target << 12 << -1
                                  << QStringLiteral("Button with type: \"unknown button\" not found!");
    QTest::newRow("no button") << false << target << -1 << -1
                               << QStringLiteral("Button with type: \"unknown button\" not found!");
}

// Watches all nine buttons during one clickButton() call, so the test catches a click on a wrong
// button as well as a missing one.
void tst_PackageManagerGui::clickButton()
{
    QFETCH(bool, maintenance);
    QFETCH(int, page);
    QFETCH(int, button);
    QFETCH(int, clicked);
    QFETCH(QString, warning);

    if (maintenance) {
        // The wizard is built again after the switch, so that it is constructed in maintenance
        // mode.
        m_wizard.reset();
        m_core->setPackageManager();
        m_wizard.reset(new TestWizard(m_core.get()));
    }
    m_wizard->setPage(PackageManagerCore::Introduction, new RecordingPage(m_core.get()));
    m_wizard->setPage(page, new RecordingPage(m_core.get()));
    // Next needs a page to go to. Without a following page the tested page would be the last one,
    // and the wizard would offer Finish instead.
    if (button == QWizard::NextButton)
        m_wizard->setPage(page + 1, new RecordingPage(m_core.get()));
    // Without a start id the wizard would open at its lowest id, the introduction page.
    m_wizard->setStartId(page);
    m_wizard->show();
    QCOMPARE(m_wizard->currentId(), page);

    QList<std::shared_ptr<QSignalSpy>> spies;
    // The loop runs from BackButton, which is 0, so the position in the list equals the button's
    // enum value. The last check depends on this: for "next", only the spy at index 1 may have
    // counted a click.
    for (int which = QWizard::BackButton; which <= QWizard::CustomButton3; ++which)
        spies << std::make_shared<QSignalSpy>(m_wizard->button(QWizard::WizardButton(which)), &QAbstractButton::clicked);

    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    m_wizard->clickButton(button);
    if (!warning.isEmpty()) {
        // ignoreMessage() covers one message only, and isButtonEnabled() reports the missing
        // button with the same warning a second time. A message that was announced but never came
        // fails the test.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(!m_wizard->isButtonEnabled(button));
    }
    // Gives clicks that arrive through the event loop time to be counted.
    QCoreApplication::processEvents();
    for (int which = 0; which < spies.size(); ++which)
        QCOMPARE(spies.at(which)->count(), which == clicked ? 1 : 0);
}

// A delay must postpone the click without blocking: clickButton() returns at once, and the page
// changes only after the timer has fired.
void tst_PackageManagerGui::clickButtonAfterDelay()
{
    m_wizard->setPage(PackageManagerCore::Introduction, new RecordingPage(m_core.get()));
    m_wizard->setPage(PackageManagerCore::TargetDirectory, new RecordingPage(m_core.get()));
    m_wizard->show();
    QVERIFY(m_wizard->isButtonEnabled(QWizard::NextButton));
    QElapsedTimer timer;
    timer.start();
    m_wizard->clickButton(QWizard::NextButton, 500);
    QCoreApplication::processEvents();
    // One pass of the event loop is far shorter than 500 ms, so the wizard must still be on the
    // first page.
    QCOMPARE(m_wizard->currentId(), int(PackageManagerCore::Introduction));
    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->currentId(), int(PackageManagerCore::TargetDirectory), 5000);
    // The limit is a little below the requested 500 ms because Qt's coarse timers may fire some
    // percent early.
    QVERIFY(timer.elapsed() >= 450);
}

// A run counts as unattended only with both a control script and a default action other than None.
// The first two rows have both and differ in how the page refuses; each of the other two lacks one
// of them.
void tst_PackageManagerGui::refusedScriptedNext_data()
{
    QTest::addColumn<int>("defaultAction");
    QTest::addColumn<bool>("controlScript");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("failure"); // empty: the wizard stays on the page

    const int reject = MessageBoxHandler::Reject;
    QTest::newRow("unattended, page incomplete") << reject << true << false << true
        << "The page \"Wants More\" does not let the installation go on.";
    // The default action is Accept here, so either default makes the run unattended. The expected
    // text is the page's own reason with its markup removed.
    QTest::newRow("unattended, page refuses") << int(MessageBoxHandler::Accept) << true << true << false
        << "The page wants more.";
    QTest::newRow("no control script") << reject << false << true << false << QString();
    // Answers for single boxes leave the others to a user: not unattended.
    QTest::newRow("answers for single boxes only") << int(MessageBoxHandler::None) << true << false << true
                                                   << QString();
}

// Unattended, a Next the script clicked and the page refused ends the run
// with the page's reason; with someone to read the page, it stays.
void tst_PackageManagerGui::refusedScriptedNext()
{
    QFETCH(int, defaultAction);
    QFETCH(bool, controlScript);
    QFETCH(bool, complete);
    QFETCH(bool, valid);
    QFETCH(QString, failure);

    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::DefaultAction(defaultAction));
    // Set in each row, so that an answer for a single box is present while the default action
    // alone decides the outcome.
    MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("someBox"), QMessageBox::Yes);
    QTemporaryDir folder;
    if (controlScript) {
        const QString path = folder.filePath(QStringLiteral("control.qs"));
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // An empty controller is enough: what counts is that a control script was loaded, not what
        // it does.
        script.write("function Controller() {}\n");
        script.close();
        m_wizard->loadControlScript(path);
    }
    m_wizard->setPage(PackageManagerCore::Introduction, new RefusingPage(m_core.get(), complete, valid));
    // A second page makes Next a real step forward, so staying on the introduction page can only
    // come from the refusal.
    m_wizard->setPage(PackageManagerCore::TargetDirectory, new RecordingPage(m_core.get()));
    m_wizard->show();
    // Created before the click, because the run may end during the click itself.
    QSignalSpy finished(m_wizard.get(), &QDialog::finished);
    m_wizard->clickButton(QWizard::NextButton);
    // A second click planned for later must not come once the run ended.
    m_wizard->clickButton(QWizard::BackButton, 50);
    // Waits well past the 50 ms of the planned Back click. If that click still did something after
    // the end, it would show up in the checks below.
    QTest::qWait(150);

    QCOMPARE(m_wizard->unattendedFailure(), failure);
    QCOMPARE(m_wizard->isUnattended(), !failure.isEmpty());
    // Exactly one end of the run: the planned click must not finish the dialog a second time.
    QCOMPARE(finished.count(), failure.isEmpty() ? 0 : 1);
    QCOMPARE(m_wizard->isVisible(), failure.isEmpty());
    if (failure.isEmpty())
        QCOMPARE(m_wizard->currentId(), int(PackageManagerCore::Introduction));
    else
        QCOMPARE(m_core->status(), int(PackageManagerCore::Canceled)); // no log in a folder not made
}

// Default texts are those the wizard had before anybody changed them. Next is relabelled to
// "&Install", yet its default stays the old text; a custom button without a text of its own and an
// id outside the enum both give an empty string.
void tst_PackageManagerGui::defaultButtonTexts()
{
    const QString nextText = m_wizard->buttonText(QWizard::NextButton);
    m_wizard->setButtonText(QWizard::NextButton, QStringLiteral("&Install"));
    QCOMPARE(m_wizard->defaultButtonText(QWizard::NextButton), nextText);
    QVERIFY(!m_wizard->defaultButtonText(QWizard::CancelButton).isEmpty());
    QCOMPARE(m_wizard->defaultButtonText(QWizard::CustomButton1), QString());
    QCOMPARE(m_wizard->defaultButtonText(-1), QString());
}

// Two forms are requested before the same standard page, 0x2000. The first gets the nearest free
// id below it, 0x1FFF, and the second the next one down, 0x1FFE. As the wizard walks its ids
// upwards, the form requested last is shown first.
void tst_PackageManagerGui::dynamicPagesGoBeforeTheirStandardPage()
{
    m_wizard->setPage(PackageManagerCore::Introduction, new RecordingPage(m_core.get()));
    m_wizard->setPage(PackageManagerCore::TargetDirectory, new RecordingPage(m_core.get()));
    QWidget *first = newForm(QStringLiteral("FirstForm"));
    QWidget *second = newForm(QStringLiteral("SecondForm"));
    emit m_core->wizardPageInsertionRequested(first, PackageManagerCore::TargetDirectory);
    emit m_core->wizardPageInsertionRequested(second, PackageManagerCore::TargetDirectory);

    QCOMPARE(m_wizard->pageIds(), (QList<int> { 0x1000, 0x1FFE, 0x1FFF, 0x2000 }));
    QCOMPARE(m_wizard->page(0x1FFF)->objectName(), QStringLiteral("DynamicFirstForm"));
    QCOMPARE(m_wizard->page(0x1FFE)->objectName(), QStringLiteral("DynamicSecondForm"));

    m_wizard->show();
    // From 0x1000 the next higher id is 0x1FFE, the second form.
    m_wizard->next();
    QCOMPARE(m_wizard->currentPageWidget()->objectName(), QStringLiteral("DynamicSecondForm"));
    grabToBuildFolder(m_wizard.get(), QStringLiteral("wizard-dynamic-page"));

    emit m_core->wizardPageRemovalRequested(second);
    // Taking one dynamic page out does not renumber the other: the first form keeps 0x1FFF.
    QCOMPARE(m_wizard->pageIds(), (QList<int> { 0x1000, 0x1FFF, 0x2000 }));
    // A widget that no page wraps changes nothing.
    QWidget stranger;
    emit m_core->wizardPageRemovalRequested(&stranger);
    QCOMPARE(m_wizard->pageIds(), (QList<int> { 0x1000, 0x1FFF, 0x2000 }));
}

// A form lives in one place only. Asking for it again before another page removes its old page
// from the wizard and wraps the form in a new one, here at 0x5FFF, just below
// ReadyForInstallation. Neither standard page has to be set for this; its id is enough.
void tst_PackageManagerGui::dynamicPageRequestedAgainMoves()
{
    m_wizard->setPage(PackageManagerCore::Introduction, new RecordingPage(m_core.get()));
    QWidget *form = newForm(QStringLiteral("MyForm"));
    emit m_core->wizardPageInsertionRequested(form, PackageManagerCore::TargetDirectory);
    // A QPointer becomes null when its object is deleted, which lets the test see whether the old
    // wrapper is still alive after the move.
    QPointer<QWizardPage> oldWrapper = m_wizard->page(0x1FFF);
    emit m_core->wizardPageInsertionRequested(form, PackageManagerCore::ReadyForInstallation);
    QCOMPARE(m_wizard->pageIds(), (QList<int> { 0x1000, 0x5FFF }));
    QVERIFY(oldWrapper);
    // Kept, and destroyed with the wizard.
    QVERIFY(m_wizard->isAncestorOf(oldWrapper));
    QCOMPARE(form->parentWidget(), m_wizard->page(0x5FFF));
}

// The form steers its page through two dynamic properties and its window title. The page sets
// "complete" to true and "final" to false when it takes the form, then follows each change at
// once, also while it is on screen.
void tst_PackageManagerGui::dynamicPageFollowsItsForm()
{
    m_wizard->setPage(PackageManagerCore::Introduction, new RecordingPage(m_core.get()));
    m_wizard->setPage(PackageManagerCore::ReadyForInstallation, new RecordingPage(m_core.get()));
    QWidget *form = newForm(QStringLiteral("MyForm"), QStringLiteral("First title"));
    emit m_core->wizardPageInsertionRequested(form, PackageManagerCore::TargetDirectory);
    PackageManagerPage *page = m_wizard->page(0x1FFF);
    QCOMPARE(page->title(), QStringLiteral("First title"));
    QCOMPARE(form->property("complete"), QVariant(true));
    QCOMPARE(form->property("final"), QVariant(false));

    m_wizard->show();
    m_wizard->next();
    QCOMPARE(m_wizard->currentId(), 0x1FFF);
    QVERIFY(m_wizard->isButtonEnabled(QWizard::NextButton));
    // The change has to reach the Next button without leaving the page, so the page must tell the
    // wizard that its completeness changed.
    form->setProperty("complete", false);
    QVERIFY(!m_wizard->isButtonEnabled(QWizard::NextButton));
    form->setProperty("complete", true);
    QVERIFY(m_wizard->isButtonEnabled(QWizard::NextButton));

    form->setProperty("final", true);
    // The page becomes final although ReadyForInstallation comes after it, so Finish has to appear
    // in the middle of the sequence.
    QVERIFY(page->isFinalPage());
    QVERIFY(m_wizard->button(QWizard::FinishButton)->isVisible());

    form->setWindowTitle(QStringLiteral("Second title"));
    QCOMPARE(page->title(), QStringLiteral("Second title"));
}

// The search returns the page itself for a standard page, but for a dynamic page the form inside
// it, so scripts reach their own widget and not the wrapper. The name to search for is still the
// wrapper's, with "Dynamic" in front.
void tst_PackageManagerGui::pageWidgetByObjectName()
{
    auto *intro = new RecordingPage(m_core.get());
    intro->setObjectName(QStringLiteral("IntroductionPage"));
    m_wizard->setPage(PackageManagerCore::Introduction, intro);
    QWidget *form = newForm(QStringLiteral("MyForm"));
    emit m_core->wizardPageInsertionRequested(form, PackageManagerCore::TargetDirectory);

    QCOMPARE(m_wizard->pageWidgetByObjectName(QStringLiteral("IntroductionPage")), intro);
    QCOMPARE(m_wizard->pageWidgetByObjectName(QStringLiteral("DynamicMyForm")), form);
    // A name that matches nothing gives null and a debug message, while page() with an unknown id
    // gives null without one being expected here.
    QTest::ignoreMessage(QtDebugMsg, "No page found for object name \"Nothing\"");
    QCOMPARE(m_wizard->pageWidgetByObjectName(QStringLiteral("Nothing")), static_cast<QWidget *>(nullptr));
    QCOMPARE(m_wizard->page(0x4321), static_cast<PackageManagerPage *>(nullptr));
}

// Hiding a standard page takes it out of the wizard but keeps the object, so that showing it again
// brings back the same instance with whatever state it had.
void tst_PackageManagerGui::hideAndShowPutsTheSamePageBack()
{
    m_wizard->setPage(PackageManagerCore::Introduction, new RecordingPage(m_core.get()));
    auto *target = new RecordingPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::TargetDirectory, target);

    QVERIFY(m_core->setDefaultPageVisible(PackageManagerCore::TargetDirectory, false));
    // The request waits for the event loop.
    QCOMPARE(m_wizard->page(PackageManagerCore::TargetDirectory), target);
    // The removal is done later by the event loop, so the ids are polled until only the
    // introduction is left.
    QTRY_COMPARE(m_wizard->pageIds(), QList<int> { 0x1000 });

    m_core->setDefaultPageVisible(PackageManagerCore::TargetDirectory, true);
    QTRY_COMPARE(m_wizard->page(PackageManagerCore::TargetDirectory), target);

    // Showing what was never hidden and hiding what is not there do nothing.
    m_wizard->wizardPageVisibilityChangeRequested(true, PackageManagerCore::LicenseCheck);
    m_wizard->wizardPageVisibilityChangeRequested(false, PackageManagerCore::LicenseCheck);
    QCOMPARE(m_wizard->pageIds(), (QList<int> { 0x1000, 0x2000 }));
}

// A widget inserted through the core becomes a child of the page and part of its layout. Removal
// does the reverse but does not delete the widget: it ends up without a parent, and whoever
// removed it owns it again.
void tst_PackageManagerGui::widgetInsertionAndRemoval()
{
    auto *page = new RecordingPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::TargetDirectory, page);
    auto *noLayout = new PackageManagerPage(m_core.get());
    // Has no layout, which is what the insertion into 0x8001 below needs; InstallationFinished is
    // 0x8000.
    m_wizard->setPage(PackageManagerCore::InstallationFinished + 1, noLayout);

    QPointer<QLabel> label = new QLabel(QStringLiteral("extra"));
    emit m_core->wizardWidgetInsertionRequested(label, PackageManagerCore::TargetDirectory);
    QCOMPARE(label->parentWidget(), page);
    QCOMPARE(page->layout()->indexOf(label), 0);

    emit m_core->wizardWidgetRemovalRequested(label);
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), static_cast<QWidget *>(nullptr));

    // A page without a layout, or no page at all, takes nothing.
    emit m_core->wizardWidgetInsertionRequested(label, PackageManagerCore::WizardPage(0x8001));
    emit m_core->wizardWidgetInsertionRequested(label, PackageManagerCore::LicenseCheck);
    QCOMPARE(label->parentWidget(), static_cast<QWidget *>(nullptr));
    // Both refused insertions left the label without a parent, so nothing else will delete it.
    delete label;
}

// A validator is a script function of a component, tied to a page by the name of its form. The
// page calls it in validatePage() and takes its result, so it can change between calls: "Valid" is
// not set at first and the page refuses, then "yes" lets it pass.
void tst_PackageManagerGui::validatorGoesToTheNamedPage()
{
    emit m_core->wizardPageInsertionRequested(newForm(QStringLiteral("MyForm")), PackageManagerCore::TargetDirectory);
    emit m_core->wizardPageInsertionRequested(newForm(QStringLiteral("OtherForm")), PackageManagerCore::LicenseCheck);

    const QString scriptPath = m_fixture->filePath(QStringLiteral("validator.qs"));
    QFile script(scriptPath);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The function reads the value from the core each time it runs, so the test can steer the
    // answer from outside.
    script.write("function Component() {}\n"
                 "Component.prototype.validateMyForm = function() { return installer.value(\"Valid\") == \"yes\"; }\n");
    script.close();
    auto *component = new Component(m_core.get());
    component->setValue(QStringLiteral("Name"), QStringLiteral("my.component"));
    m_core->appendRootComponent(component);
    // The script must be evaluated before the validator is used, since the function is found on
    // the component's script object.
    component->evaluateComponentScript(scriptPath);

    emit m_core->setValidatorForCustomPageRequested(component, QStringLiteral("MyForm"),
                                                    QStringLiteral("validateMyForm"));
    QVERIFY(!m_wizard->page(0x1FFF)->validatePage());
    m_core->setValue(QStringLiteral("Valid"), QStringLiteral("yes"));
    QVERIFY(m_wizard->page(0x1FFF)->validatePage());
    // Put back to "no", so that the other page would refuse as well if the validator had been
    // attached to it by mistake. That page was requested before LicenseCheck and therefore sits at
    // 0x3FFF.
    m_core->setValue(QStringLiteral("Valid"), QStringLiteral("no"));
    // A page that nobody validates lets the user on.
    QVERIFY(m_wizard->page(0x3FFF)->validatePage());
}

// The leaving hook must not run for a page that has not been entered yet. After show() the
// introduction has recorded "entering" alone, and "leaving" follows only with the real step to the
// next page. Going back counts as leaving too.
void tst_PackageManagerGui::freshPageSkipsFirstLeaving()
{
    auto *intro = new RecordingPage(m_core.get());
    auto *target = new RecordingPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::Introduction, intro);
    m_wizard->setPage(PackageManagerCore::TargetDirectory, target);
    // The hooks are meant for subclasses, the signals for outside listeners; both have to come
    // once per step.
    QSignalSpy introLeft(intro, &PackageManagerPage::left);
    QSignalSpy targetEntered(target, &PackageManagerPage::entered);

    m_wizard->show();
    QCOMPARE(intro->hooks, QStringList { QStringLiteral("entering") });
    m_wizard->next();
    QCOMPARE(intro->hooks, (QStringList { QStringLiteral("entering"), QStringLiteral("leaving") }));
    QCOMPARE(introLeft.count(), 1);
    QCOMPARE(target->hooks, QStringList { QStringLiteral("entering") });
    QCOMPARE(targetEntered.count(), 1);
    m_wizard->back();
    QCOMPARE(target->hooks, (QStringList { QStringLiteral("entering"), QStringLiteral("leaving") }));
}

// Covers what a page offers when nothing is overridden: values read from the core, completeness
// set by hand, and finding and inserting widgets by object name.
void tst_PackageManagerGui::pageBaseDefaults()
{
    m_core->setValue(QStringLiteral("ProductName"), QStringLiteral("My Product"));
    // The file does not exist, so the page has to return a null pixmap.
    m_core->setValue(QStringLiteral("LogoPixmap"), m_fixture->filePath(QStringLiteral("missing.png")));
    auto *page = new RecordingPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::Introduction, page);
    QCOMPARE(page->productName(), QStringLiteral("My Product"));
    QVERIFY(page->logoPixmap().isNull());
    QVERIFY(page->watermarkPixmap().isNull());
    QVERIFY(!page->isInterruptible());
    QCOMPARE(page->gui(), m_wizard.get());

    QSignalSpy completeChanged(page, &QWizardPage::completeChanged);
    page->setComplete(false);
    QVERIFY(!page->isComplete());
    // setComplete() has to emit the signal itself, since the wizard updates its buttons from it.
    QCOMPARE(completeChanged.count(), 1);

    auto *row = new QWidget(page);
    auto *rowLayout = new QVBoxLayout(row);
    auto *sibling = new QLabel(QStringLiteral("sibling"), row);
    sibling->setObjectName(QStringLiteral("Sibling"));
    rowLayout->addWidget(sibling);
    rowLayout->addWidget(new QLabel(QStringLiteral("after"), row));
    auto *inserted = new QLabel(QStringLiteral("inserted"));
    // The position is counted from the sibling: "Sibling" is at index 0 and "after" at 1, so an
    // offset of 2 puts the new label at 0 + 2 = 2, the end of the row.
    page->insertWidget(inserted, QStringLiteral("Sibling"), 2);
    QCOMPARE(rowLayout->indexOf(inserted), 2);
    QCOMPARE(page->findWidget(QStringLiteral("Sibling")), sibling);
    QCOMPARE(page->findWidget(QStringLiteral("None")), static_cast<QWidget *>(nullptr));

    auto *orphan = new QLabel(QStringLiteral("orphan"));
    // Without the named sibling there is no layout to insert into. The label keeps no parent, so
    // the test must delete it.
    page->insertWidget(orphan, QStringLiteral("None"), 0);
    QCOMPARE(orphan->parentWidget(), static_cast<QWidget *>(nullptr));
    delete orphan;
}

void tst_PackageManagerGui::licencePageSkipped_data()
{
    QTest::addColumn<bool>("uninstaller");
    QTest::newRow("installer without licences") << false;
    QTest::newRow("uninstaller") << true;
}

// The licence page is registered in both rows, yet nextId() steps over it: once because there are
// no licences to show, once because an uninstaller is running. The page behind it, at LicenseCheck
// + 0x10, becomes the next one.
void tst_PackageManagerGui::licencePageSkipped()
{
    QFETCH(bool, uninstaller);
    if (uninstaller)
        m_core->setUninstaller();
    auto *selection = new RecordingPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::ComponentSelection, selection);
    m_wizard->setPage(PackageManagerCore::LicenseCheck, new RecordingPage(m_core.get()));
    auto *last = new RecordingPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::LicenseCheck + 0x10, last);
    QCOMPARE(selection->nextId(), PackageManagerCore::LicenseCheck + 0x10);
    QCOMPARE(last->nextId(), -1);
    m_wizard->removePage(PackageManagerCore::LicenseCheck + 0x10);
    // With the page behind it gone, only the licence page is left ahead. The selection page must
    // then be the last, so the result is -1 and not the licence page's id.
    QCOMPARE(selection->nextId(), -1);
}

void tst_PackageManagerGui::cancelOnFirstAndLastPageClosesAtOnce_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("cancels");
    QTest::newRow("introduction") << int(PackageManagerCore::Introduction) << true;
    // What happened before the finished page stays as it was.
    QTest::newRow("finished") << int(PackageManagerCore::InstallationFinished) << false;
}

// On these two pages cancelling asks nothing: the window closes at once with the result Rejected.
// A pending tool restart is dropped on both, but only on the introduction does the core's status
// change to Canceled.
void tst_PackageManagerGui::cancelOnFirstAndLastPageClosesAtOnce()
{
    QFETCH(int, page);
    QFETCH(bool, cancels);
    // The tested page is the only one in the wizard, so the wizard opens on it whatever its id is.
    m_wizard->setPage(page, new RecordingPage(m_core.get()));
    // Set beforehand, so that the check for false below proves that closing clears it.
    m_core->setRequiresToolRestart(true);
    const int statusBefore = m_core->status();
    m_wizard->show();
    // Records the boxes that open from here on; an empty list afterwards proves that no question
    // was asked.
    MessageBoxRecorder boxes;
    m_wizard->button(QWizard::CancelButton)->click();
    QVERIFY(boxes.identifiers().isEmpty());
    QVERIFY(!m_wizard->isVisible());
    QCOMPARE(m_wizard->result(), int(QDialog::Rejected));
    QVERIFY(!m_core->requiresToolRestart());
    QCOMPARE(m_core->status(), cancels ? int(PackageManagerCore::Canceled) : statusBefore);
}

namespace {

// Plays a page with a running operation. On such a page cancel asks about aborting the operation
// and, if confirmed, signals an interruption instead of closing the window.
class InterruptiblePage : public RecordingPage
{
public:
    using RecordingPage::RecordingPage;
    bool isInterruptible() const override { return true; }
};

} // namespace

// The question depends on the mode and on whether the page can be interrupted. "closes" and
// "interrupts" are never both true: Yes either quits the wizard or asks the running operation to
// stop, and No does neither.
void tst_PackageManagerGui::cancelElsewhereAsks_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("interruptible");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("interrupts");

    QTest::newRow("installer, no") << "installer" << false << false
                                   << "Do you want to quit the installer application?" << false << false;
    QTest::newRow("installer, yes") << "installer" << false << true
                                    << "Do you want to quit the installer application?" << true << false;
    QTest::newRow("uninstaller") << "uninstaller" << false << true
                                 << "Do you want to quit the uninstaller application?" << true << false;
    QTest::newRow("package manager") << "packagemanager" << false << true
                                     << "Do you want to quit the maintenance application?" << true << false;
    QTest::newRow("run, yes") << "installer" << true << true << "Do you want to abort the installation process?"
                              << false << true;
    QTest::newRow("uninstall run, no") << "uninstaller" << true << false
                                       << "Do you want to abort the uninstallation process?" << false << false;
}

void tst_PackageManagerGui::cancelElsewhereAsks()
{
    QFETCH(QString, mode);
    QFETCH(bool, interruptible);
    QFETCH(bool, yes);
    QFETCH(QString, text);
    QFETCH(bool, closes);
    QFETCH(bool, interrupts);

    // The mode is switched while no wizard exists, so that the new one is built in the mode the
    // row asks for. A plain "installer" needs no switch.
    m_wizard.reset();
    if (mode == QLatin1String("uninstaller"))
        m_core->setUninstaller();
    else if (mode == QLatin1String("packagemanager"))
        m_core->setPackageManager();
    m_wizard.reset(new TestWizard(m_core.get()));
    m_wizard->setPage(PackageManagerCore::Introduction, new RecordingPage(m_core.get()));
    RecordingPage *page = interruptible ? new InterruptiblePage(m_core.get()) : new RecordingPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::PerformInstallation, page);
    // Starts on the installation page directly; on the introduction cancel would close without a
    // question.
    m_wizard->setStartId(PackageManagerCore::PerformInstallation);
    m_wizard->show();

    QSignalSpy interrupted(m_wizard.get(), &PackageManagerGui::interrupted);
    // The answer is prepared for this one box identifier, so the box returns at once instead of
    // waiting for a click.
    MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("cancelInstallation"),
                                                     yes ? QMessageBox::Yes : QMessageBox::No);
    MessageBoxRecorder boxes;
    m_wizard->reject();
    // Resets the answer before the first check, because a failed check leaves the function at once
    // and the shared handler would carry the answer into the next test.
    MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("cancelInstallation"), QMessageBox::NoButton);
    // Compares the whole list, so the identifier, the wording and the number of boxes are all
    // covered: exactly one question.
    QCOMPARE(boxes.boxes(), QStringList { QStringLiteral("cancelInstallation: ") + text });
    QCOMPARE(m_wizard->isVisible(), !closes);
    // After a confirmed abort the wizard is still visible but has emitted interrupted() once;
    // stopping the work is left to whoever listens.
    QCOMPARE(interrupted.count(), interrupts ? 1 : 0);
}

// Checks the texts built from the product name and the page's one exchangeable content widget,
// which setWidget() replaces or, given null, takes away.
void tst_PackageManagerGui::introductionPage()
{
    // Set before the page is created, so that the constructor can already use the name in the
    // title and the message.
    m_core->setValue(QStringLiteral("ProductName"), QStringLiteral("My Product"));
    auto *intro = new IntroductionPage(m_core.get());
    m_wizard->setPage(PackageManagerCore::Introduction, intro);
    QCOMPARE(intro->objectName(), QStringLiteral("IntroductionPage"));
    QCOMPARE(intro->title(), QStringLiteral("Setup - My Product"));
    auto *label = intro->findChild<QLabel *>(QStringLiteral("MessageLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Welcome to the My Product Setup Wizard."));

    QPointer<QLabel> first = new QLabel(QStringLiteral("first content"));
    intro->setWidget(first);
    QCOMPARE(first->parentWidget(), intro);
    intro->setWidget(new QLabel(QStringLiteral("second content")));
    // The page deletes the widget it replaces, possibly only when the event loop runs, so the
    // QPointer is polled until it is null.
    QTRY_VERIFY(!first);
    // The layout holds two entries of the page's own and one for the content. Replacing keeps the
    // count at 3, and null brings it back to 2, so no empty entry is left behind.
    QCOMPARE(intro->layout()->count(), 3);
    intro->setWidget(nullptr);
    QCOMPARE(intro->layout()->count(), 2);
    intro->setWidget(new QLabel(QStringLiteral("Choose what to do next.")));

    m_wizard->show();
    grabToBuildFolder(m_wizard.get(), QStringLiteral("introduction-page"));
}

// The moc output is included in this source because the class with Q_OBJECT is declared here and
// not in a header.
QTEST_MAIN(tst_PackageManagerGui)
#include "tst_packagemanagergui.moc"
