/*
 * Assembles the two wizards by registering their pages under the core's page ids. The installer
 * gets the full set, while the maintenance tool leaves out the target and start menu folders and
 * adds a restart page. Whether that restart page takes part depends on the mode, so the
 * introduction page's mode signal is routed to updateRestartPage().
 */
#include "installergui.h"

#include "componentselectionpage.h"
#include "finishedpage.h"
#include "introductionpageimpl.h"
#include "licenseagreementpage.h"
#include "performinstallationpage.h"
#include "readyforinstallationpage.h"
#include "startmenudirectorypage.h"
#include "targetdirectorypageimpl.h"

using namespace Vireo;

namespace {
// One past the finished page, so the restart page comes directly after it in id order.
const int RestartPageId = PackageManagerCore::InstallationFinished + 1;
}

InstallerGui::InstallerGui(PackageManagerCore *core)
    : PackageManagerGui(core)
{
    setPage(PackageManagerCore::Introduction, new IntroductionPageImpl(core));
    setPage(PackageManagerCore::TargetDirectory, new TargetDirectoryPageImpl(core));
    setPage(PackageManagerCore::ComponentSelection, new ComponentSelectionPage(core));
    setPage(PackageManagerCore::LicenseCheck, new LicenseAgreementPage(core));
    setPage(PackageManagerCore::StartMenuSelection, new StartMenuDirectoryPage(core));
    setPage(PackageManagerCore::ReadyForInstallation, new ReadyForInstallationPage(core));
    setPage(PackageManagerCore::PerformInstallation, new PerformInstallationPage(core));
    setPage(PackageManagerCore::InstallationFinished, new FinishedPage(core));
}

MaintenanceGui::MaintenanceGui(PackageManagerCore *core)
    : PackageManagerGui(core)
{
    auto introduction = new IntroductionPageImpl(core);
    // The radio buttons on the introduction page can change the mode while the wizard is open, and
    // the restart page has to follow.
    connect(introduction, &IntroductionPageImpl::packageManagerCoreTypeChanged, this,
            &MaintenanceGui::updateRestartPage);
    setPage(PackageManagerCore::Introduction, introduction);
    setPage(PackageManagerCore::ComponentSelection, new ComponentSelectionPage(core));
    setPage(PackageManagerCore::LicenseCheck, new LicenseAgreementPage(core));
    setPage(PackageManagerCore::ReadyForInstallation, new ReadyForInstallationPage(core));
    setPage(PackageManagerCore::PerformInstallation, new PerformInstallationPage(core));
    setPage(PackageManagerCore::InstallationFinished, new FinishedPage(core));

    auto restart = new RestartPage(core);
    connect(restart, &RestartPage::restart, this, &PackageManagerGui::gotRestarted);
    setPage(RestartPageId, restart);
    // Sets the starting state, because the signal above reports later changes only. An
    // uninstallation leaves nothing to return to, so its run ends at the finished page.
    if (core->isUninstaller())
        wizardPageVisibilityChangeRequested(false, RestartPageId);
}

// Reads the mode from the core, so it has to be called after the core has switched; the
// introduction page emits its signal in that order.
void MaintenanceGui::updateRestartPage()
{
    wizardPageVisibilityChangeRequested(!packageManagerCore()->isUninstaller(), RestartPageId);
}
