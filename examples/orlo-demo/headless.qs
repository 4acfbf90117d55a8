// Drives the demo installer without a user: installs into the folder named by
// the value TargetDir (given on the command line), prints each step.
// Lines for the caller start with "[demo] ".
function say(text)
{
    print("[demo] " + text);
}

function Controller()
{
    installer.autoRejectMessageBoxes();
    installer.setMessageBoxAutomaticAnswer("OverwriteTargetDirectory", QMessageBox.Yes);
    installer.setMessageBoxAutomaticAnswer("cancelInstallation", QMessageBox.No);
    installer.installationFinished.connect(function() {
        say(installer.status == Vireo.Success ? "Installation succeeded"
                                              : "Installation failed: " + installer.error);
        gui.clickButton(buttons.NextButton);
    });
}

Controller.prototype.IntroductionPageCallback = function()
{
    say("Introduction");
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.TargetDirectoryPageCallback = function()
{
    say("Target folder: " + installer.value("TargetDir"));
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.ComponentSelectionPageCallback = function()
{
    say("Components: all");
    gui.currentPageWidget().selectAll();
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.DynamicReaderPageCallback = function()
{
    say("Reader page");
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.LicenseAgreementPageCallback = function()
{
    say("Accepting the licence");
    gui.currentPageWidget().AcceptLicenseRadioButton.checked = true;
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.StartMenuDirectoryPageCallback = function()
{
    say("Menu folder: " + gui.currentPageWidget().LineEdit.text);
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.ReadyForInstallationPageCallback = function()
{
    say("Installing");
    gui.clickButton(buttons.CommitButton);
}

Controller.prototype.PerformInstallationPageCallback = function()
{
    say("Installation running");
}

Controller.prototype.FinishedPageCallback = function()
{
    say("Finished");
    gui.currentPageWidget().RunItCheckBox.checked = false;
    gui.clickButton(buttons.FinishButton);
}
