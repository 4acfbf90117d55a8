/*
 * Carries out the run: entering() picks installer, updater or uninstaller from the core's mode and
 * starts it shortly after the page appears, and the core's started and finished signals switch the
 * form's polling on and off. The page stays incomplete during the run. How it ends depends on the
 * details: while they are hidden, the core is told to switch pages by itself; while they are open,
 * that is turned off and the user goes on with the button. The page has to sit in a
 * PackageManagerGui, as several methods rely on gui().
 */
#include "performinstallationpage.h"

#include "packagemanagercore.h"
#include "packagemanagergui.h"
#include "performinstallationform.h"
#include "progresscoordinator.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace Vireo {

PerformInstallationPage::PerformInstallationPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , m_performInstallationForm(new PerformInstallationForm(this))
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("PerformInstallationPage"));

    m_performInstallationForm->createWidgets(this);

    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    connect(coordinator, &ProgressCoordinator::detailTextChanged, m_performInstallationForm,
            &PerformInstallationForm::appendProgressDetails);
    connect(coordinator, &ProgressCoordinator::detailTextResetNeeded, m_performInstallationForm,
            &PerformInstallationForm::clearDetailsBrowser);
    connect(m_performInstallationForm, &PerformInstallationForm::showDetailsChanged, this,
            &PerformInstallationPage::toggleDetailsWereChanged);

    connect(core, &PackageManagerCore::installationStarted, this, &PerformInstallationPage::installationStarted);
    connect(core, &PackageManagerCore::installationFinished, this, &PerformInstallationPage::installationFinished);
    connect(core, &PackageManagerCore::uninstallationStarted, this, &PerformInstallationPage::uninstallationStarted);
    connect(core, &PackageManagerCore::uninstallationFinished, this, &PerformInstallationPage::uninstallationFinished);
    connect(core, &PackageManagerCore::titleMessageChanged, this, &PerformInstallationPage::setTitleMessage);
    connect(this, &PerformInstallationPage::setAutomatedPageSwitchEnabled, core,
            &PackageManagerCore::setAutomatedPageSwitchEnabled);

    m_performInstallationForm->setDetailsButtonVisible(true);
}

void PerformInstallationPage::entering()
{
    setComplete(false);
    // QWizard does not let Back return past a commit page and shows Commit in place of Next, which
    // is why the branches below set that button's text.
    setCommitPage(true);

    PackageManagerCore *core = packageManagerCore();
    // The run starts from a timer, when the core may be gone; the guard is null then and the
    // lambda does nothing.
    QPointer<PackageManagerCore> guard(core);
    std::function<void()> run;
    if (core->isUninstaller()) {
        setButtonText(QWizard::CommitButton, tr("U&ninstall"));
        setTitle(tr("Uninstalling %1").arg(productName()));
        run = [guard] { if (guard) guard->runUninstaller(); };
    } else if (core->isPackageManager() || core->isUpdater()) {
        setButtonText(QWizard::CommitButton, tr("&Update"));
        setTitle(tr("Updating components of %1").arg(productName()));
        run = [guard] { if (guard) guard->runPackageUpdater(); };
    } else {
        setButtonText(QWizard::CommitButton, tr("&Install"));
        setTitle(tr("Installing %1").arg(productName()));
        run = [guard] { if (guard) guard->runInstaller(); };
    }
    // The page is shown before the run takes over the event loop; a wizard
    // closed meanwhile (an unattended run that ended) starts nothing.
    QTimer::singleShot(30, this, [this, run] {
        if (isVisible())
            run();
    });

    m_performInstallationForm->resetDetails();
    // resetDetails() hides the browser without a signal, so the switch is turned on explicitly,
    // which also covers an earlier visit that ended with the details open.
    emit setAutomatedPageSwitchEnabled(true);
}

void PerformInstallationPage::leaving()
{
    setButtonText(QWizard::CommitButton, gui()->defaultButtonText(QWizard::CommitButton));
}

void PerformInstallationPage::setTitleMessage(const QString &title)
{
    setTitle(title);
}

void PerformInstallationPage::installationStarted()
{
    m_performInstallationForm->startProgressPolling();
}

void PerformInstallationPage::installationFinished()
{
    m_performInstallationForm->stopProgressPolling();
    // Hidden details mean the automated switch is on, so the page stays incomplete and leaves the
    // move to the core. With the details open the log stays readable: the toggle is frozen, and
    // Commit becomes usable under the default text of Next.
    if (!m_performInstallationForm->detailsShown())
        return;
    m_performInstallationForm->scrollDetailsToBottom();
    m_performInstallationForm->setDetailsButtonActive(false);
    setComplete(true);
    setButtonText(QWizard::CommitButton, gui()->defaultButtonText(QWizard::NextButton));
}

void PerformInstallationPage::uninstallationStarted()
{
    m_performInstallationForm->startProgressPolling();
    if (QAbstractButton *cancel = gui()->button(QWizard::CancelButton))
        cancel->setEnabled(false);
}

void PerformInstallationPage::uninstallationFinished()
{
    // Whichever way installationFinished() returns, Cancel is disabled afterwards.
    installationFinished();
    if (QAbstractButton *cancel = gui()->button(QWizard::CancelButton))
        cancel->setEnabled(false);
}

void PerformInstallationPage::toggleDetailsWereChanged()
{
    emit setAutomatedPageSwitchEnabled(!m_performInstallationForm->detailsShown());
}

} // namespace Vireo
