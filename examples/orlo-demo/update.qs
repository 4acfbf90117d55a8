// Updates every installed component that has an update, without a user:
//   <target>/uninstall --updater --script update.qs
// The tool's exit code tells how it ended: 0 updated, 1 failed, 3 canceled.
function Controller()
{
    installer.autoRejectMessageBoxes();
    // An update run ends as an installation does; the tool then moves on
    // to its finished page by itself.
    installer.installationFinished.connect(function() {
        print(installer.status == Vireo.Success ? "[demo] Update succeeded" : "[demo] Update did not succeed");
    });
}

Controller.prototype.IntroductionPageCallback = function()
{
    gui.currentPageWidget().findChild("UpdaterRadioButton").checked = true;
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.ComponentSelectionPageCallback = function()
{
    gui.currentPageWidget().selectAll();
    gui.clickButton(buttons.NextButton);
}

Controller.prototype.ReadyForInstallationPageCallback = function()
{
    gui.clickButton(buttons.CommitButton);
}

Controller.prototype.FinishedPageCallback = function()
{
    gui.currentPageWidget().RunItCheckBox.checked = false;
    gui.clickButton(buttons.FinishButton);
}
