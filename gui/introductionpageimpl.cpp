/*
 * Lets the user choose between managing, updating and removing components, and fetches the package
 * information the chosen mode needs before the wizard moves on. A radio button goes through
 * switchMode(), which resets the page, sets the core's mode and announces the change. Pressing
 * Next runs validatePage(), which marks the page incomplete, fetches, and marks it complete again
 * only on success. Two flags remember successful fetches until the network settings change. The
 * show and hide helpers swap between the choice of mode and the progress display.
 */
#include "introductionpageimpl.h"

#include "packagemanagercore.h"
#include "packagemanagergui.h"
#include "repository.h"
#include "settings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace Vireo;

IntroductionPageImpl::IntroductionPageImpl(PackageManagerCore *core)
    : IntroductionPage(core)
{
    auto widget = new QWidget(this);
    auto layout = new QVBoxLayout(widget);

    m_packageManager = new QRadioButton(tr("Package manager"), widget);
    m_packageManager->setObjectName(QStringLiteral("PackageManagerRadioButton"));
    // Each button gets its initial state before its signal is connected. Otherwise building the
    // page would already run switchMode().
    m_packageManager->setChecked(core->isPackageManager());
    connect(m_packageManager, &QRadioButton::toggled, this, &IntroductionPageImpl::setPackageManager);
    layout->addWidget(m_packageManager);

    m_updateComponents = new QRadioButton(tr("Update components"), widget);
    m_updateComponents->setObjectName(QStringLiteral("UpdaterRadioButton"));
    m_updateComponents->setChecked(core->isUpdater());
    connect(m_updateComponents, &QRadioButton::toggled, this, &IntroductionPageImpl::setUpdater);
    layout->addWidget(m_updateComponents);

    m_removeAllComponents = new QRadioButton(tr("Remove all components"), widget);
    m_removeAllComponents->setObjectName(QStringLiteral("UninstallerRadioButton"));
    m_removeAllComponents->setChecked(core->isUninstaller());
    connect(m_removeAllComponents, &QRadioButton::toggled, this, &IntroductionPageImpl::setUninstaller);
    // This connection also passes on false, so choosing another mode takes the complete
    // uninstallation back. switchMode() ignores such reports from unchecked buttons.
    connect(m_removeAllComponents, &QRadioButton::toggled, core, &PackageManagerCore::setCompleteUninstallation);
    layout->addWidget(m_removeAllComponents);

    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_label = new QLabel(tr("Retrieving information from remote installation sources..."), widget);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_progressBar = new QProgressBar(widget);
    // An empty range makes the bar show a busy animation, as no total is known.
    m_progressBar->setRange(0, 0);
    layout->addWidget(m_progressBar);
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_errorLabel = new QLabel(widget);
    m_errorLabel->setWordWrap(true);
    layout->addWidget(m_errorLabel);

    setWidget(widget);

    // The initial check above sent no signal to the core, so the starting value is handed over
    // here.
    core->setCompleteUninstallation(core->isUninstaller());
    connect(core, &PackageManagerCore::metaJobInfoMessage, this, &IntroductionPageImpl::setMessage);
    connect(core, &PackageManagerCore::coreNetworkSettingsChanged, this,
            &IntroductionPageImpl::onCoreNetworkSettingsChanged);
}

// Removal needs no selection and goes straight to the ready page. The other maintenance modes skip
// the target folder, and an installer keeps the regular page order.
int IntroductionPageImpl::nextId() const
{
    PackageManagerCore *core = packageManagerCore();
    if (core->isUninstaller())
        return PackageManagerCore::ReadyForInstallation;
    if (core->isUpdater() || core->isPackageManager())
        return PackageManagerCore::ComponentSelection;
    return IntroductionPage::nextId();
}

// Uninstalling and installing purely offline need no repository and pass at once. Otherwise a
// single repository that is both enabled and valid is enough.
bool IntroductionPageImpl::hasUsableRepository() const
{
    PackageManagerCore *core = packageManagerCore();
    if (core->isUninstaller() || (core->isInstaller() && core->isOfflineOnly()))
        return true;
    const QSet<Repository> repositories = core->settings().repositories();
    for (const Repository &repository : repositories) {
        if (repository.isEnabled() && repository.isValid())
            return true;
    }
    return false;
}

// Returning false keeps the wizard on this page, with the reason in the error label. The result is
// the page's own complete state, so each path that may go on has to call setComplete(true).
bool IntroductionPageImpl::validatePage()
{
    PackageManagerCore *core = packageManagerCore();
    if (core->isUninstaller())
        return true;

    // Starts from incomplete, so a failure on any path below blocks the wizard without having to
    // say so. entering() sets the page complete again.
    setComplete(false);
    if (!hasUsableRepository()) {
        setErrorMessage(QLatin1String("<font color=\"red\">")
                        + tr("At least one valid and enabled repository required for this action to succeed.")
                        + QLatin1String("</font>"));
        return isComplete();
    }

    // Settings and mode must not change under a running fetch, so their buttons are disabled until
    // the end of the method.
    gui()->setSettingsButtonEnabled(false);
    const bool maintenance = core->isUpdater() || core->isPackageManager();
    if (maintenance) {
        showAll();
        setButtonsEnabled(false);
    } else {
        showFetchView();
    }

    if (core->isUpdater()) {
        // A fetch that succeeded is not repeated when the user comes back to this page, but a
        // failed one is tried again on the next attempt.
        if (!m_updatesFetched) {
            m_updatesFetched = core->fetchRemotePackagesTree();
            if (!m_updatesFetched)
                setErrorMessage(core->error());
        }
        // The script callback runs whether or not the fetch succeeded.
        runControlScriptCallback(QStringLiteral("UpdaterSelectedCallback"));
        if (m_updatesFetched) {
            // A successful fetch with nothing to update still leaves the page incomplete, so the
            // user stays here and reads the message.
            if (!core->updaterComponents().isEmpty())
                setComplete(true);
            else
                setErrorMessage(QLatin1String("<b>") + tr("No updates available.") + QLatin1String("</b>"));
        }
    }

    if (core->isInstaller() || core->isPackageManager()) {
        bool localPackagesTreeFetched = false;
        if (!m_allPackagesFetched) {
            m_allPackagesFetched = core->fetchRemotePackagesTree();
            if (!m_allPackagesFetched) {
                QString error = core->error();
                // A package manager can fall back on the installed packages when the remote fetch
                // fails, unless the core demands an update first. An installer has no such
                // fallback.
                if (core->isPackageManager() && core->status() != PackageManagerCore::ForceUpdate) {
                    localPackagesTreeFetched = core->fetchLocalPackagesTree();
                    // With the local tree loaded, the page shows the remote error and still
                    // becomes complete below. m_allPackagesFetched stays false, so the next
                    // attempt tries the remote sources again.
                    if (localPackagesTreeFetched) {
                        error = QLatin1String("<font color=\"red\">") + error
                            + tr(" Only local package management available.") + QLatin1String("</font>");
                    }
                }
                setErrorMessage(error);
            }
        }
        runControlScriptCallback(QStringLiteral("PackageManagerSelectedCallback"));
        if (m_allPackagesFetched || localPackagesTreeFetched)
            setComplete(true);
    }

    if (maintenance) {
        showChoiceView();
        setButtonsEnabled(true);
    } else {
        hideAll();
    }
    gui()->setSettingsButtonEnabled(true);
    return isComplete();
}

// Brings the page back to a neutral state: complete, so that Next can start validatePage(), and
// without messages. It also runs on each change of mode, which clears an error left by the
// previous one.
void IntroductionPageImpl::entering()
{
    setComplete(true);
    hideAll();
    setMessage(QString());
    setErrorMessage(QString());
    setButtonText(QWizard::CancelButton, tr("Quit"));

    PackageManagerCore *core = packageManagerCore();
    if (core->isUninstaller() || core->isUpdater() || core->isPackageManager()) {
        showChoiceView();
        setButtonsEnabled(true);
    }
    setSettingsButtonRequested(!core->isOfflineOnly() && !core->isUninstaller());
}

void IntroductionPageImpl::leaving()
{
    setButtonText(QWizard::CancelButton, gui()->defaultButtonText(QWizard::CancelButton));
}

// Packages fetched under the old settings may no longer match, so both modes fetch anew on the
// next validatePage().
void IntroductionPageImpl::onCoreNetworkSettingsChanged()
{
    m_updatesFetched = false;
    m_allPackagesFetched = false;
}

void IntroductionPageImpl::setMessage(const QString &message)
{
    m_label->setText(message);
}

void IntroductionPageImpl::setErrorMessage(const QString &error)
{
    QPalette palette;
    // The text turns red only if the core reports a failure. Other messages, such as the one about
    // missing updates, keep the normal colour unless they bring their own markup.
    const bool failed = packageManagerCore()->status() == PackageManagerCore::Failure;
    palette.setColor(QPalette::WindowText, failed ? Qt::red : palette.color(QPalette::WindowText));
    m_errorLabel->setText(error);
    setRefusalReason(error);
    m_errorLabel->setPalette(palette);
}

void IntroductionPageImpl::setUpdater(bool value)
{
    switchMode(value, true, &PackageManagerCore::setUpdater);
}

void IntroductionPageImpl::setUninstaller(bool value)
{
    switchMode(value, false, &PackageManagerCore::setUninstaller);
}

void IntroductionPageImpl::setPackageManager(bool value)
{
    switchMode(value, true, &PackageManagerCore::setPackageManager);
}

// Shared by the three radio button slots; `setMode` is the core's setter for the chosen mode.
void IntroductionPageImpl::switchMode(bool chosen, bool showSettingsButton, void (PackageManagerCore::*setMode)())
{
    // Only the button that became checked switches; the one unchecked by it
    // reports too.
    if (!chosen)
        return;
    // entering() runs while the core still reports the previous mode, so the settings button is
    // set afterwards from the argument.
    entering();
    gui()->showSettingsButton(showSettingsButton);
    (packageManagerCore()->*setMode)();
    // Emitted last, because listeners such as MaintenanceGui::updateRestartPage() ask the core for
    // the new mode.
    emit packageManagerCoreTypeChanged();
}

// Initializes the wizard before each callback, so a wizard that overrides initializeGui() is set
// up before the script runs.
void IntroductionPageImpl::runControlScriptCallback(const QString &name)
{
    gui()->initializeGui();
    gui()->callControlScriptMethod(name);
}

void IntroductionPageImpl::showAll()
{
    m_packageManager->show();
    m_updateComponents->show();
    m_removeAllComponents->show();
    m_label->show();
    m_progressBar->show();
}

void IntroductionPageImpl::hideAll()
{
    m_packageManager->hide();
    m_updateComponents->hide();
    m_removeAllComponents->hide();
    m_label->hide();
    m_progressBar->hide();
}

// The view for an installer's fetch, which has no modes to choose from, so only the message and
// the busy bar are visible.
void IntroductionPageImpl::showFetchView()
{
    hideAll();
    m_label->show();
    m_progressBar->show();
}

void IntroductionPageImpl::showChoiceView()
{
    hideAll();
    m_packageManager->show();
    m_updateComponents->show();
    m_removeAllComponents->show();
}

// Disabled buttons stay visible, so during a maintenance fetch the user still sees which mode is
// active.
void IntroductionPageImpl::setButtonsEnabled(bool enabled)
{
    m_packageManager->setEnabled(enabled);
    m_updateComponents->setEnabled(enabled);
    m_removeAllComponents->setEnabled(enabled);
}
