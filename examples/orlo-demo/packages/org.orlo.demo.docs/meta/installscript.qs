// Adds the reader page of the form after the component selection.
function Component()
{
    installer.addWizardPage(component, "ReaderPage", Vireo.ReadyForInstallation);
}
