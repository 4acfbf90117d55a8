/*
 * Runs the wizard window: it ties the core's signals to page changes, and lets a control script
 * drive the pages in place of a user. Each page change calls the script's callback for that page,
 * and the clicks the script asks for are pressed later by timers. In an unattended run, a page
 * that refuses to go on or a script error ends the run with a stored reason. Closing passes
 * through done(), which notes the page before the toolkit forgets it, so that leaving the finished
 * page does not count as canceling.
 */
#include "packagemanagergui.h"

#include "component.h"
#include "error.h"
#include "messageboxhandler.h"
#include "packagemanagerpage.h"
#include "scriptengine.h"
#include "settings.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDebug>
#include <QPointer>
#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QLayout>
#include <QScriptValue>
#include <QShowEvent>
#include <QTimer>

namespace Vireo {

class PackageManagerGui::Private
{
public:
    bool autoSwitchPage = true;
    bool showSettingsButton = false;
    // Pages taken out of the wizard, under their old ids, so that they can return to the same
    // place.
    QHash<int, QWizardPage *> hiddenPages;
    QHash<int, QString> defaultButtonText;
    // Invalid until loadControlScript() has succeeded, and so also the test for whether there is a
    // script at all.
    QScriptValue controlScript;
    QHash<int, QString> buttonNames {
        { QWizard::BackButton, QStringLiteral("QWizard::BackButton") },
        { QWizard::NextButton, QStringLiteral("QWizard::NextButton") },
        { QWizard::CommitButton, QStringLiteral("QWizard::CommitButton") },
        { QWizard::FinishButton, QStringLiteral("QWizard::FinishButton") },
        { QWizard::CancelButton, QStringLiteral("QWizard::CancelButton") },
        { QWizard::HelpButton, QStringLiteral("QWizard::HelpButton") },
        { QWizard::CustomButton1, QStringLiteral("QWizard::CustomButton1") },
        { QWizard::CustomButton2, QStringLiteral("QWizard::CustomButton2") },
        { QWizard::CustomButton3, QStringLiteral("QWizard::CustomButton3") },
        { QWizard::Stretch, QStringLiteral("QWizard::Stretch") },
    };
    // Empty until updateButtonLayout() runs for the first time.
    QList<QWizard::WizardButton> buttonLayout;
    // The scripted clicks still to come; they go when an unattended run ends.
    QList<QPointer<QTimer>> pendingClicks;
    // Grows with each accepted request and is not lowered when a click is done.
    // executeControlScript() compares it before and after a callback to see whether the callback
    // asked for a click.
    int clicksRequested = 0;
    bool unattendedRunEnded = false;
    // The page shown when the wizard was closed: the toolkit forgets it
    // before it reports the closing.
    int closedOnPage = -1;
    // Stays empty unless endUnattendedRun() has set it.
    QString unattendedFailure;
};

PackageManagerGui::PackageManagerGui(PackageManagerCore *core, QWidget *parent)
    : QWizard(parent)
    , d(new Private)
    , m_core(core)
{
    const QString title = m_core->value(QStringLiteral("Title"));
    setWindowTitle(m_core->isInstaller() ? tr("%1 Setup").arg(title) : tr("Maintain %1").arg(title));
    setWindowIcon(QIcon(m_core->settings().installerWindowIcon()));
    setOption(QWizard::NoBackButtonOnStartPage);
    setOption(QWizard::NoBackButtonOnLastPage);

    // Each way of rejecting the dialog ends in this signal, so this is the one place where closing
    // turns into canceling.
    connect(this, &QDialog::rejected, this, &PackageManagerGui::cancelUnlessFinished);
    connect(this, &PackageManagerGui::interrupted, m_core, &PackageManagerCore::interrupt);
    // Queued, so that next() runs from the event loop and not in the middle of the core's own
    // signal.
    connect(m_core, &PackageManagerCore::installationFinished, this, &PackageManagerGui::showFinishedPage,
            Qt::QueuedConnection);
    connect(m_core, &PackageManagerCore::uninstallationFinished, this, &PackageManagerGui::showFinishedPage,
            Qt::QueuedConnection);
    // Connected ahead of the core's slot, because slots called directly run in the order of
    // connection: the script's page callback comes before the core hears of the new page.
    connect(this, &QWizard::currentIdChanged, this, &PackageManagerGui::executeControlScript);
    connect(this, &QWizard::currentIdChanged, m_core, &PackageManagerCore::currentPageChanged);
    connect(button(QWizard::FinishButton), &QAbstractButton::clicked, this,
            &PackageManagerGui::finishButtonClicked);
    connect(button(QWizard::FinishButton), &QAbstractButton::clicked, m_core,
            &PackageManagerCore::finishButtonClicked);
    connect(this, &PackageManagerGui::languageChanged, m_core, &PackageManagerCore::languageChanged,
            Qt::QueuedConnection);
    // event() emits languageChanged before the base class has seen the event. Queued, the slot
    // reads the button texts after that.
    connect(this, &PackageManagerGui::languageChanged, this, &PackageManagerGui::onLanguageChanged,
            Qt::QueuedConnection);
    connect(m_core, &PackageManagerCore::wizardPageInsertionRequested, this,
            &PackageManagerGui::wizardPageInsertionRequested);
    connect(m_core, &PackageManagerCore::wizardPageRemovalRequested, this,
            &PackageManagerGui::wizardPageRemovalRequested);
    connect(m_core, &PackageManagerCore::wizardWidgetInsertionRequested, this,
            &PackageManagerGui::wizardWidgetInsertionRequested);
    connect(m_core, &PackageManagerCore::wizardWidgetRemovalRequested, this,
            &PackageManagerGui::wizardWidgetRemovalRequested);
    // Queued, unlike insertion and removal: a page callback that hides or shows a page returns
    // before the set of pages changes.
    connect(m_core, &PackageManagerCore::wizardPageVisibilityChangeRequested, this,
            &PackageManagerGui::wizardPageVisibilityChangeRequested, Qt::QueuedConnection);
    connect(m_core, &PackageManagerCore::setValidatorForCustomPageRequested, this,
            &PackageManagerGui::setValidatorForCustomPageRequested);
    connect(m_core, &PackageManagerCore::setAutomatedPageSwitchEnabled, this,
            &PackageManagerGui::setAutomatedPageSwitchEnabled);
    connect(this, &QWizard::customButtonClicked, this, &PackageManagerGui::customButtonClicked);

    // Runs over the toolkit's enum from Back to Help, which takes in Next, Commit, Finish and
    // Cancel but not the custom buttons.
    for (int which = QWizard::BackButton; which <= QWizard::HelpButton; ++which)
        d->defaultButtonText.insert(which, buttonText(QWizard::WizardButton(which)));

    m_core->setGuiObject(this);
    resize(defaultSize());
}

QSize PackageManagerGui::defaultSize()
{
    return QSize(800, 600);
}

PackageManagerGui::~PackageManagerGui()
{
    // Another object may have registered itself since; its registration must stay.
    if (m_core->guiObject() == this)
        m_core->setGuiObject(nullptr);
}

QString PackageManagerGui::buttonName(int wizardButton) const
{
    return d->buttonNames.value(wizardButton, QStringLiteral("unknown button"));
}

bool PackageManagerGui::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        emit languageChanged();
    return QWizard::event(event);
}

void PackageManagerGui::showEvent(QShowEvent *event)
{
    // In these two styles the toolkit draws the page header only when there is a subtitle, so a
    // blank one stands in where it is empty. Spontaneous show events, such as restoring a
    // minimized window, are passed over.
    if (!event->spontaneous() && (wizardStyle() == QWizard::ClassicStyle || wizardStyle() == QWizard::ModernStyle)) {
        const QList<int> ids = pageIds();
        for (int id : ids) {
            if (auto *p = qobject_cast<PackageManagerPage *>(QWizard::page(id))) {
                if (p->subTitle().isEmpty())
                    p->setSubTitle(QStringLiteral(" "));
            }
        }
    }
    QWizard::showEvent(event);
    // Called by name and queued, so the check runs once the window is up. A rename of the slot
    // would go unnoticed by the compiler and fail at run time.
    QMetaObject::invokeMethod(this, "dependsOnLocalInstallerBinary", Qt::QueuedConnection);
}

void PackageManagerGui::closeEvent(QCloseEvent *event)
{
    // Before the window is shown (a first page's callback closing it) the
    // toolkit would only mark it closed, and the run would wait for ever.
    if (!isVisible()) {
        event->accept();
        reject();
        return;
    }
    QWizard::closeEvent(event);
}

void PackageManagerGui::cancelUnlessFinished()
{
    // Closing the finished page changes nothing of what happened before it.
    if (d->closedOnPage != PackageManagerCore::InstallationFinished)
        m_core->setCanceled();
}

// Takes in accepting and rejecting alike, since QDialog's accept() and reject() both call this
// virtual method. closedOnPage must be stored before the base class runs: cancelUnlessFinished()
// reads it while the base class is still closing the dialog.
void PackageManagerGui::done(int result)
{
    bool closed = false;
    // QWizard::done() returns nothing, and with a result other than Rejected it gives up when the
    // page does not validate. The finished signal tells the two outcomes apart. The lambda refers
    // to a local variable, so the connection must be cut before this method returns.
    const QMetaObject::Connection watch = connect(this, &QDialog::finished, this, [&closed] { closed = true; });
    d->closedOnPage = currentId();
    QWizard::done(result);
    disconnect(watch);
    // The page refused to let a control script end the wizard. No user is
    // there to mend what it complains about: end the run, canceled, rather
    // than wait for ever.
    if (!closed && result != QDialog::Rejected && engine()) {
        qWarning().noquote() << "The page" << ('"' + (currentPage() ? currentPage()->objectName() : QString()) + '"')
                             << "did not let the control script close the wizard; the run is canceled.";
        QWizard::done(QDialog::Rejected);
    }
}

// The Cancel button and the Escape key arrive here, and so both get the questions of
// cancelButtonClicked().
void PackageManagerGui::reject()
{
    cancelButtonClicked();
}

// Calls the base class directly and so goes round the question.
void PackageManagerGui::rejectWithoutPrompt()
{
    QDialog::reject();
}

// Decides by page. The first and the finished page close at once. An interruptible page with work
// under way asks whether to abort. The others ask whether to quit the program.
void PackageManagerGui::cancelButtonClicked()
{
    const int id = currentId();
    if (id == PackageManagerCore::Introduction || id == PackageManagerCore::InstallationFinished) {
        m_core->setRequiresToolRestart(false);
        QDialog::reject();
        return;
    }

    const auto *current = qobject_cast<PackageManagerPage *>(currentPage());
    const int status = m_core->status();
    // A run that is already canceled or failed has nothing left to abort, so it falls through to
    // the question about quitting.
    if (current && current->isInterruptible() && status != PackageManagerCore::Canceled
        && status != PackageManagerCore::Failure) {
        const QString process = m_core->isUninstaller() ? tr("uninstallation") : tr("installation");
        const QMessageBox::StandardButton answer = MessageBoxHandler::question(
            MessageBoxHandler::bestParentWidget(), QStringLiteral("cancelInstallation"), tr("Question"),
            tr("Do you want to abort the %1 process?").arg(process), QMessageBox::Yes | QMessageBox::No,
            QMessageBox::NoButton);
        // Yes only tells the core to interrupt; the window stays open, as this branch returns
        // without rejecting the dialog.
        if (answer == QMessageBox::Yes)
            emit interrupted();
        return;
    }

    QString application = tr("installer");
    if (m_core->isUninstaller())
        application = tr("uninstaller");
    // Checked last, so maintenance wins over the names set before it.
    if (m_core->isUpdater() || m_core->isPackageManager())
        application = tr("maintenance");
    const QMessageBox::StandardButton answer = MessageBoxHandler::question(
        MessageBoxHandler::bestParentWidget(), QStringLiteral("cancelInstallation"), tr("Question"),
        tr("Do you want to quit the %1 application?").arg(application), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        QDialog::reject();
}

void PackageManagerGui::showFinishedPage()
{
    qDebug() << "SHOW FINISHED PAGE";
    // With automatic switching off the wizard stays where it is. The work is over by then, so
    // Cancel is disabled.
    if (d->autoSwitchPage)
        next();
    else if (QAbstractButton *cancel = button(QWizard::CancelButton))
        cancel->setEnabled(false);
}

void PackageManagerGui::setModified(bool value)
{
    Q_UNUSED(value)
}

// Puts the widget on a page of its own just ahead of the given one, taking the nearest free id
// below it. For a page with id 50, when 49 and 48 are in use, the new page gets 47. Of two widgets
// inserted before the same page, the later one thus has the lower id.
void PackageManagerGui::wizardPageInsertionRequested(QWidget *widget, PackageManagerCore::WizardPage page)
{
    // Asking again for the same widget moves it; otherwise two pages would claim it.
    wizardPageRemovalRequested(widget);

    int pageId = int(page) - 1;
    while (QWizard::page(pageId))
        --pageId;
    setPage(pageId, new DynamicInstallerPage(widget, m_core));
}

void PackageManagerGui::wizardPageRemovalRequested(QWidget *widget)
{
    // A copy of the ids, because removePage() changes the set while the loop runs.
    const QList<int> ids = pageIds();
    for (int id : ids) {
        auto *dynamicPage = dynamic_cast<DynamicInstallerPage *>(QWizard::page(id));
        if (!dynamicPage || dynamicPage->widget() != widget)
            continue;
        removePage(id);
        d->hiddenPages.remove(id);
    }
}

void PackageManagerGui::wizardWidgetInsertionRequested(QWidget *widget, PackageManagerCore::WizardPage page)
{
    QWizardPage *target = QWizard::page(page);
    // When the page is not in the wizard or has no layout, the widget is left as it was.
    if (target && target->layout())
        target->layout()->addWidget(widget);
}

void PackageManagerGui::wizardWidgetRemovalRequested(QWidget *widget)
{
    // Takes the widget off the page without deleting it; without a parent, nothing in the widget
    // tree will delete it later.
    widget->setParent(nullptr);
}

// Acts only on a real change: showing a page that is present, or hiding one that is absent, does
// nothing. Showing an id that was not hidden before finds no entry and adds nothing.
void PackageManagerGui::wizardPageVisibilityChangeRequested(bool visible, int page)
{
    QWizardPage *existing = QWizard::page(page);
    if (visible && !existing) {
        if (QWizardPage *hidden = d->hiddenPages.take(page))
            setPage(page, hidden);
    } else if (!visible && existing) {
        // removePage() does not delete the page, so the stored pointer can be given to setPage()
        // again.
        d->hiddenPages.insert(page, existing);
        removePage(page);
    }
}

void PackageManagerGui::loadControlScript(const QString &path)
{
    // Errors reach the caller: a control script that cannot load must stop
    // an unattended run instead of leaving it waiting on the first page.
    d->controlScript = m_core->controlScriptEngine()->loadInContext(QStringLiteral("Controller"), path);
    qDebug().noquote() << "Loaded control script" << ('"' + path + '"');
}

// Does nothing without a script or after an unattended run has ended. A callback the script does
// not define is merely logged, so a script need not cover every page. An Error ends an unattended
// run, but is just logged when a user is present.
void PackageManagerGui::callControlScriptMethod(const QString &methodName)
{
    if (!d->controlScript.isValid() || d->unattendedRunEnded)
        return;
    try {
        const QScriptValue result = m_core->controlScriptEngine()->callScriptMethod(d->controlScript, methodName);
        if (!result.isValid()) {
            qDebug().noquote() << "Control script callback" << ('"' + methodName + '"') << "does not exist.";
        }
    } catch (const Error &error) {
        if (isUnattended())
            endUnattendedRun(error.message().trimmed());
        else
            qCritical().noquote() << error.message();
    }
}

// A script alone is not enough: message boxes must also have a default action, or a question would
// still wait for a user.
bool PackageManagerGui::isUnattended() const
{
    return d->controlScript.isValid() && MessageBoxHandler::instance()->defaultAction() != MessageBoxHandler::None;
}

QString PackageManagerGui::unattendedFailure() const
{
    return d->unattendedFailure;
}

// The first reason is the one that is kept; later calls return at once.
void PackageManagerGui::endUnattendedRun(const QString &reason)
{
    if (d->unattendedRunEnded)
        return;
    // Set before the dialog closes, so that callbacks and clicks asked for during the closing are
    // ignored.
    d->unattendedRunEnded = true;
    d->unattendedFailure = reason;
    qCritical().noquote() << reason;
    // Clicks still waiting must not land on a wizard that is closing. A timer whose handler is
    // running has already left the list, so it is not deleted in the middle of its own signal.
    for (const QPointer<QTimer> &click : qAsConst(d->pendingClicks))
        delete click.data();
    d->pendingClicks.clear();
    // The base class is called directly, as no one is there to answer the question in
    // cancelButtonClicked().
    QDialog::reject();
}

void PackageManagerGui::finishWithoutClick()
{
    // Checked again because the call comes from a timer: the run may have ended or the page
    // changed in between.
    if (d->unattendedRunEnded || currentId() != PackageManagerCore::InstallationFinished)
        return;
    qDebug() << "The control script left the finished page without a click: the run ends.";
    // Outside the installer the finished page is left by rejecting, as with Cancel.
    // cancelUnlessFinished() knows the page and does not record a cancellation.
    if (m_core->isInstaller())
        QDialog::accept();
    else
        QDialog::reject();
}

// Calls the script function named after the page: the object name "LicenseAgreementPage" gives
// "LicenseAgreementPageCallback". Ids without a PackageManagerPage, such as the -1 of a reset
// wizard, are skipped.
void PackageManagerGui::executeControlScript(int pageId)
{
    PackageManagerPage *p = page(pageId);
    if (!p)
        return;
    const int clicksBefore = d->clicksRequested;
    callControlScriptMethod(p->objectName() + QLatin1String("Callback"));
    // The callback asked for no click on the last page, so nothing else would end the run. The
    // zero timer lets the page change complete first.
    if (pageId == PackageManagerCore::InstallationFinished && isUnattended() && d->clicksRequested == clicksBefore)
        QTimer::singleShot(0, this, &PackageManagerGui::finishWithoutClick);
}

void PackageManagerGui::setValidatorForCustomPageRequested(Component *component, const QString &name,
                                                           const QString &callbackName)
{
    // Stored on the component even when no page of that name is found below.
    component->setValidatorCallbackName(callbackName);
    // A custom page named "Foo" is looked up by the object name "DynamicFoo". The first match gets
    // the component and the search stops.
    const QString pageName = QLatin1String("Dynamic") + name;
    const QList<int> ids = pageIds();
    for (int id : ids) {
        auto *p = qobject_cast<PackageManagerPage *>(QWizard::page(id));
        if (p && p->objectName() == pageName) {
            p->setValidatePageComponent(component);
            return;
        }
    }
}

void PackageManagerGui::setAutomatedPageSwitchEnabled(bool request)
{
    d->autoSwitchPage = request;
}

void PackageManagerGui::onLanguageChanged()
{
    d->defaultButtonText.clear();
    for (int which = QWizard::BackButton; which <= QWizard::HelpButton; ++which)
        d->defaultButtonText.insert(which, buttonText(QWizard::WizardButton(which)));
}

void PackageManagerGui::customButtonClicked(int which)
{
    // The first custom button means Settings only while showSettingsButton() has it switched on.
    if (which == QWizard::CustomButton1 && d->showSettingsButton)
        emit settingsButtonClicked();
}

void PackageManagerGui::dependsOnLocalInstallerBinary()
{
    if (!m_core->settings().dependsOnLocalInstallerBinary() || m_core->localInstallerBinaryUsed())
        return;
    MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(),
        QStringLiteral("Installer_Needs_To_Be_Local_Error"), tr("Error"),
        tr("It is not possible to install from network location.\nPlease copy the installer to a local drive"),
        QMessageBox::Ok, QMessageBox::NoButton);
    // No question here: the message has told the user that the installation cannot go on.
    rejectWithoutPrompt();
}

// Hides QWizard::page() and returns null both for an unknown id and for a page of another type.
PackageManagerPage *PackageManagerGui::page(int pageId) const
{
    return qobject_cast<PackageManagerPage *>(QWizard::page(pageId));
}

QWidget *PackageManagerGui::pageWidgetByObjectName(const QString &name) const
{
    const QList<int> ids = pageIds();
    for (int id : ids) {
        PackageManagerPage *p = page(id);
        if (!p || p->objectName() != name)
            continue;
        // For an inserted page the caller gets the widget that was handed in, not the page wrapped
        // around it.
        if (auto *dynamicPage = dynamic_cast<DynamicInstallerPage *>(p))
            return dynamicPage->widget();
        return p;
    }
    qDebug() << "No page found for object name" << name;
    return nullptr;
}

QWidget *PackageManagerGui::currentPageWidget() const
{
    return currentPage();
}

QString PackageManagerGui::defaultButtonText(int wizardButton) const
{
    return d->defaultButtonText.value(wizardButton);
}

// Translates the button a script names into the one that does the job on the finished page; on
// other pages it changes nothing. The two steps build on each other: in an unattended updater run,
// Next becomes Finish, and Finish then becomes Cancel.
int PackageManagerGui::effectiveButton(int wizardButton) const
{
    if (currentId() != PackageManagerCore::InstallationFinished)
        return wizardButton;
    // Unattended, Next on the finished page ends the run as Finish does,
    // instead of leading on to the restart page and round again.
    if (wizardButton == QWizard::NextButton && isUnattended())
        wizardButton = QWizard::FinishButton;
    if ((m_core->isUpdater() || m_core->isPackageManager()) && wizardButton == QWizard::FinishButton)
        return QWizard::CancelButton;
    return wizardButton;
}

// Presses the button and, for Next or Commit in an unattended run, checks that the wizard moved.
// Other buttons, attended runs and the finished page get a plain click.
void PackageManagerGui::pressScriptedButton(QAbstractButton *button, int wizardButton)
{
    const int id = currentId();
    const bool goesOn = wizardButton == QWizard::NextButton || wizardButton == QWizard::CommitButton;
    if (!goesOn || !isUnattended() || id == PackageManagerCore::InstallationFinished) {
        button->click();
        return;
    }
    // A disabled button counts as a refusal straight away, without a click.
    if (button->isEnabled()) {
        bool closed = false;
        const QMetaObject::Connection watch = connect(this, &QDialog::finished, this, [&closed] { closed = true; });
        button->click();
        disconnect(watch);
        // The click is handled before click() returns, so one of these must hold by now if the
        // page let go: the dialog closed, the run ended or the page changed.
        if (closed || d->unattendedRunEnded || currentId() != id)
            return;
    }
    // The page refused: no one will mend what it complains about.
    const PackageManagerPage *current = page(id);
    // The page names its own reason; a page of another type gets the general text.
    endUnattendedRun(current ? current->refusalReason() : tr("The wizard did not go on."));
}

// Does not press at once but starts a single-shot timer. Even a delay of 0 waits for the event
// loop, so the script callback that asks for the click finishes first.
void PackageManagerGui::clickButton(int wizardButton, int delayInMs)
{
    if (d->unattendedRunEnded)
        return;
    // Settled when the click is asked for, not when it is pressed: a page change during the delay
    // does not alter the choice.
    const int which = effectiveButton(wizardButton);
    if (QAbstractButton *b = button(QWizard::WizardButton(which))) {
        ++d->clicksRequested;
        auto *click = new QTimer(this);
        click->setSingleShot(true);
        // The button may be gone when the delay is over; the guarded pointer is then null and the
        // click is dropped.
        QPointer<QAbstractButton> target(b);
        connect(click, &QTimer::timeout, this, [this, click, target, which] {
            // Leaves the list before the press, since the press may end the run, and that deletes
            // the timers still listed.
            d->pendingClicks.removeAll(click);
            // Deleted later because this code runs inside the timer's own signal.
            click->deleteLater();
            if (target)
                pressScriptedButton(target, which);
        });
        d->pendingClicks.append(click);
        click->start(delayInMs);
        return;
    }
    qWarning().noquote() << "Button with type:" << QLatin1Char('"') + buttonName(which) + QLatin1Char('"')
                         << "not found!";
}

void PackageManagerGui::clickButton(int wizardButton)
{
    clickButton(wizardButton, 0);
}

bool PackageManagerGui::isButtonEnabled(int wizardButton)
{
    // The same translation as in clickButton(), so a script learns the state of the button its
    // click would press.
    const int which = effectiveButton(wizardButton);
    if (QAbstractButton *b = button(QWizard::WizardButton(which)))
        return b->isEnabled();
    qWarning().noquote() << "Button with type:" << QLatin1Char('"') + buttonName(which) + QLatin1Char('"')
                         << "not found!";
    return false;
}

void PackageManagerGui::showSettingsButton(bool show)
{
    if (d->showSettingsButton == show)
        return;
    d->showSettingsButton = show;
    setOption(QWizard::HaveCustomButton1, show);
    setButtonText(QWizard::CustomButton1, tr("Settings"));
    // Must follow setOption(), because the row is worked out from the wizard's options.
    updateButtonLayout();
}

void PackageManagerGui::setSettingsButtonEnabled(bool enable)
{
    if (testOption(QWizard::HaveCustomButton1))
        button(QWizard::CustomButton1)->setEnabled(enable);
}

void PackageManagerGui::updateButtonLayout()
{
    // Twelve fixed places from left to right; places left as NoButton drop out at the end. Without
    // help and custom buttons, and with Cancel on the right, places 1 and 6 to 10 are filled:
    // Stretch, Back, Next, Commit, Finish, Cancel.
    QVector<QWizard::WizardButton> row(12, QWizard::NoButton);
    if (testOption(QWizard::HaveHelpButton) && !testOption(QWizard::HelpButtonOnRight))
        row[0] = QWizard::HelpButton;
    // The stretch moves to place 2 when the first custom button takes place 1, so the row has one
    // stretch either way.
    row[1] = testOption(QWizard::HaveCustomButton1) ? QWizard::CustomButton1 : QWizard::Stretch;
    if (testOption(QWizard::HaveCustomButton1))
        row[2] = QWizard::Stretch;
    if (testOption(QWizard::HaveCustomButton2))
        row[3] = QWizard::CustomButton2;
    if (testOption(QWizard::HaveCustomButton3))
        row[4] = QWizard::CustomButton3;
    if (!testOption(QWizard::NoCancelButton)) {
        // Place 5 lies before Back, place 10 after Finish.
        if (testOption(QWizard::CancelButtonOnLeft))
            row[5] = QWizard::CancelButton;
        else
            row[10] = QWizard::CancelButton;
    }
    row[6] = QWizard::BackButton;
    row[7] = QWizard::NextButton;
    row[8] = QWizard::CommitButton;
    row[9] = QWizard::FinishButton;
    if (testOption(QWizard::HaveHelpButton) && testOption(QWizard::HelpButtonOnRight))
        row[11] = QWizard::HelpButton;

    setOption(QWizard::NoBackButtonOnLastPage);
    setOption(QWizard::NoBackButtonOnStartPage);

    d->buttonLayout.clear();
    for (QWizard::WizardButton which : qAsConst(row)) {
        if (which != QWizard::NoButton)
            d->buttonLayout.append(which);
    }
    setButtonLayout(d->buttonLayout);
}

// Gives the row as last built here, not a layout set on the wizard by other means.
QList<QWizard::WizardButton> PackageManagerGui::buttonLayout() const
{
    return d->buttonLayout;
}

} // namespace Vireo
