// Removes the whole installation without a user:
//   <target>/uninstall --script uninstall.qs
// The tool's exit code tells how it ended: 0 removed, 1 failed, 3 canceled.
function Controller()
{
    installer.autoRejectMessageBoxes();
}

Controller.prototype.IntroductionPageCallback = function()
{
    gui.currentPageWidget().findChild("UninstallerRadioButton").checked = true;
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.ReadyForInstallationPageCallback = function()
{
    gui.clickButton(buttons.CommitButton);
}

Controller.prototype.FinishedPageCallback = function()
{
    gui.clickButton(buttons.FinishButton);
}
