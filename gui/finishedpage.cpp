/*
 * Ends a wizard run and, in the maintenance tool, leads back to its start. On entry FinishedPage
 * chooses the button that finishes the run, connects it to handleFinishClicked() and sets the
 * texts from the core's status and values. That handler starts the configured program if the check
 * box is still ticked. Connections and button texts changed on entry are undone by
 * cleanupChangedConnects() and leaving(), since the same buttons serve the next round. RestartPage
 * either closes the wizard or emits restart().
 */
#include "finishedpage.h"

#include "packagemanagercore.h"
#include "packagemanagergui.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>

namespace Vireo {

FinishedPage::FinishedPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setObjectName(QStringLiteral("FinishedPage"));
    setTitle(tr("Completing the %1 Wizard").arg(productName()));

    m_msgLabel = new QLabel(this);
    m_msgLabel->setWordWrap(true);
    m_msgLabel->setObjectName(QStringLiteral("MessageLabel"));
    m_msgLabel->setText(tr("Click Finish to exit the %1 Wizard.").arg(productName()));

    m_runItCheckBox = new QCheckBox(this);
    m_runItCheckBox->setObjectName(QStringLiteral("RunItCheckBox"));
    m_runItCheckBox->setChecked(true);

    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_msgLabel);
    layout->addWidget(m_runItCheckBox);
}

// Quotes have no special meaning: `--open  "my file"` gives the three words `--open`, `"my` and
// `file"`, and the doubled space adds none.
QStringList FinishedPage::splitRunProgramArguments(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void FinishedPage::entering()
{
    // The page can be entered again after a restart, perhaps in another mode with another
    // finishing button, so the handler is first taken off the earlier one.
    if (m_commitButton) {
        disconnect(m_commitButton, &QAbstractButton::clicked, this, &FinishedPage::handleFinishClicked);
        m_commitButton = nullptr;
    }

    setCommitPage(true);
    PackageManagerCore *core = packageManagerCore();
    PackageManagerGui *wizard = gui();
    // In these modes Cancel takes over the role of Finish, because the Commit button is used for
    // Restart.
    if (core->isUpdater() || core->isPackageManager()) {
        if (QAbstractButton *cancel = wizard->button(QWizard::CancelButton)) {
            m_commitButton = cancel;
            cancel->setEnabled(true);
            cancel->setVisible(true);
            connect(cancel, &QAbstractButton::clicked, wizard, &PackageManagerGui::finishButtonClicked);
            connect(cancel, &QAbstractButton::clicked, core, &PackageManagerCore::finishButtonClicked);
            // Pressing Restart must strip the finishing connections from Cancel, or cancelling in
            // the next round would still report a finish. The unique connection keeps repeated
            // entries from stacking this slot.
            connect(wizard->button(QWizard::CommitButton), &QAbstractButton::clicked, this,
                    &FinishedPage::cleanupChangedConnects, Qt::UniqueConnection);
        }
        setButtonText(QWizard::CommitButton, tr("Restart"));
        setButtonText(QWizard::CancelButton, wizard->defaultButtonText(QWizard::FinishButton));
    } else {
        // An uninstaller leaves m_commitButton null, so the click handler is not connected and no
        // program is offered or started.
        if (core->isInstaller())
            m_commitButton = wizard->button(QWizard::FinishButton);
        wizard->setOption(QWizard::NoCancelButton, true);
        if (QAbstractButton *cancel = wizard->button(QWizard::CancelButton))
            cancel->setVisible(false);
    }

    wizard->updateButtonLayout();

    if (m_commitButton) {
        // Disconnecting first leaves exactly one connection, so a click cannot start the program
        // twice.
        disconnect(m_commitButton, &QAbstractButton::clicked, this, &FinishedPage::handleFinishClicked);
        connect(m_commitButton, &QAbstractButton::clicked, this, &FinishedPage::handleFinishClicked);
    }

    // Only a successful run that is not an uninstallation and has a RunProgram value returns early
    // with the check box shown; all other cases fall through to the end, where it is hidden.
    if (core->status() == PackageManagerCore::Success) {
        const QString finishedText = core->value(QStringLiteral("FinishedText"));
        if (!finishedText.isEmpty())
            m_msgLabel->setText(finishedText);

        if (!core->isUninstaller() && !core->value(QStringLiteral("RunProgram")).isEmpty()) {
            m_runItCheckBox->show();
            // An author's own text need not name the product: no placeholder, no arg().
            const QString description = core->value(QStringLiteral("RunProgramDescription"), tr("Run %1 now."));
            m_runItCheckBox->setText(description.contains(QLatin1String("%1")) ? description.arg(productName())
                                                                                : description);
            return;
        }
    } else {
        setTitle(tr("The %1 Wizard failed.").arg(productName()));
    }

    m_runItCheckBox->hide();
    // Hiding alone would not be enough, since handleFinishClicked() reads the checked state, which
    // a hidden box keeps.
    m_runItCheckBox->setChecked(false);
}

// Gives the shared Commit and Cancel buttons their default texts back, as entering() may have
// turned them into Restart and Finish.
void FinishedPage::leaving()
{
    PackageManagerGui *wizard = gui();
    if (QAbstractButton *cancel = wizard->button(QWizard::CancelButton))
        cancel->setVisible(false);
    wizard->updateButtonLayout();
    setButtonText(QWizard::CommitButton, wizard->defaultButtonText(QWizard::CommitButton));
    setButtonText(QWizard::CancelButton, wizard->defaultButtonText(QWizard::CancelButton));
}

void FinishedPage::handleFinishClicked()
{
    PackageManagerCore *core = packageManagerCore();
    // Variables are replaced at the moment of the click, so values set while the page was open
    // still count.
    const QString program = core->replaceVariables(core->value(QStringLiteral("RunProgram")));
    const QStringList arguments =
        splitRunProgramArguments(core->replaceVariables(core->value(QStringLiteral("RunProgramArguments"))));
    if (!m_runItCheckBox->isChecked() || program.isEmpty())
        return;

    qDebug().noquote() << "starting" << ('"' + program + '"') << arguments;
    // The program and each argument go to the system as they are: no shell
    // sees them, so a value cannot add a command of its own.
    QProcess::startDetached(program, arguments);
}

// Undoes the connections entering() made for the maintenance modes, including the one that calls
// this slot. The handler on m_commitButton is left to the next entering().
void FinishedPage::cleanupChangedConnects()
{
    PackageManagerGui *wizard = gui();
    PackageManagerCore *core = packageManagerCore();
    if (QAbstractButton *cancel = wizard->button(QWizard::CancelButton)) {
        disconnect(cancel, &QAbstractButton::clicked, wizard, &PackageManagerGui::finishButtonClicked);
        disconnect(cancel, &QAbstractButton::clicked, core, &PackageManagerCore::finishButtonClicked);
        disconnect(wizard->button(QWizard::CommitButton), &QAbstractButton::clicked, this,
                   &FinishedPage::cleanupChangedConnects);
    }
}

RestartPage::RestartPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setObjectName(QStringLiteral("RestartPage"));
    setTitle(tr("Completing the %1 Setup Wizard").arg(productName()));
    setFinalPage(false);
    setCommitPage(false);
}

// Points back to the first page, which makes the maintenance wizard a loop instead of ending here.
int RestartPage::nextId() const
{
    return PackageManagerCore::Introduction;
}

void RestartPage::entering()
{
    // When the tool itself has to be restarted, going back to the introduction is not enough, so
    // the wizard is closed as accepted and restart() is not emitted.
    if (packageManagerCore()->requiresToolRestart()) {
        gui()->accept();
        return;
    }
    if (QAbstractButton *finish = gui()->button(QWizard::FinishButton))
        finish->setVisible(false);
    // Queued so that the signal goes out from the event loop, after the wizard has finished
    // switching to this page.
    QMetaObject::invokeMethod(this, &RestartPage::restart, Qt::QueuedConnection);
}

} // namespace Vireo
