// Adds the reader page of the form before the ready page, only while the
// documentation is chosen: the wizard keeps a page for as long as a script
// asks for it, so the script follows the choice on every page change.
function Component()
{
    this.readerAdded = false;
    if (installer.isInstaller())
        installer.currentPageChanged.connect(this, Component.prototype.followSelection);
}

Component.prototype.followSelection = function()
{
    var wanted = component.installationRequested();
    if (wanted && !this.readerAdded)
        installer.addWizardPage(component, "ReaderPage", Vireo.ReadyForInstallation);
    else if (!wanted && this.readerAdded)
        installer.removeWizardPage(component, "ReaderPage");
    this.readerAdded = wanted;
}
