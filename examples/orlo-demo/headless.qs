// Drives the demo installer without a user: installs into the folder named by
// the value TargetDir (given on the command line), prints each step.
function Controller()
{
    installer.autoRejectMessageBoxes();
    installer.setMessageBoxAutomaticAnswer("OverwriteTargetDirectory", QMessageBox.Yes);
    installer.setMessageBoxAutomaticAnswer("cancelInstallation", QMessageBox.No);
    installer.installationFinished.connect(function() {
        print("Installation finished with status " + installer.status);
        gui.clickButton(buttons.NextButton);
    });
}

Controller.prototype.IntroductionPageCallback = function()
{
    print("Introduction");
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.TargetDirectoryPageCallback = function()
{
    print("Target folder: " + installer.value("TargetDir"));
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.ComponentSelectionPageCallback = function()
{
    print("Components: all");
    gui.currentPageWidget().selectAll();
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.DynamicReaderPageCallback = function()
{
    print("Reader page");
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.LicenseAgreementPageCallback = function()
{
    print("Accepting the licence");
    gui.currentPageWidget().AcceptLicenseRadioButton.checked = true;
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.StartMenuDirectoryPageCallback = function()
{
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.ReadyForInstallationPageCallback = function()
{
    print("Installing");
    gui.clickButton(buttons.CommitButton);
}

Controller.prototype.PerformInstallationPageCallback = function()
{
    print("Installation running");
}

Controller.prototype.FinishedPageCallback = function()
{
    print("Finished");
    gui.currentPageWidget().RunItCheckBox.checked = false;
    gui.clickButton(buttons.FinishButton);
}
