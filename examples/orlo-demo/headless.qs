// Drives the demo installer without a user: installs into the folder named by
// the value TargetDir (given on the command line), prints each step.
// Lines for the caller start with "[demo] ". The installer's exit code tells
// the caller how it ended: 0 installed, 1 failed, 3 canceled.
function say(text)
{
    print("[demo] " + text);
}

// What the run's status says. A script sees the status, not the error text:
// the text is in the log (every message box is logged with its text) and,
// where the run ends on it, on standard error.
function outcome(status)
{
    if (status == Vireo.Success)
        return "Installation succeeded";
    if (status == Vireo.Canceled)
        return "Installation canceled: an answer ended it (the question is in the log)";
    return "Installation failed: the installer reported an error (its text is in the log)";
}

function Controller()
{
    // Unattended: every question not answered below is answered No/Cancel.
    installer.autoRejectMessageBoxes();
    installer.setMessageBoxAutomaticAnswer("OverwriteTargetDirectory", QMessageBox.Yes);
    installer.setMessageBoxAutomaticAnswer("cancelInstallation", QMessageBox.No);
    installer.installationFinished.connect(function() {
        say(outcome(installer.status));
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
    var page = gui.currentPageWidget();
    say("Finished");
    if (page.RunItCheckBox.visible)
        say("Offered: " + page.RunItCheckBox.text);
    // Nobody is there to use the program.
    page.RunItCheckBox.checked = false;
    gui.clickButton(buttons.FinishButton);
}
