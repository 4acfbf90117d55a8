#ifndef ORLO_GUI_PACKAGEMANAGERGUI_H
#define ORLO_GUI_PACKAGEMANAGERGUI_H

#include "packagemanagercore.h"

#include <QScopedPointer>
#include <QScriptable>
#include <QWizard>

class QAbstractButton;

namespace Vireo {

class Component;
class PackageManagerPage;

// The wizard of the installer and the maintenance tool: carries out the
// core's requests for pages and widgets, asks before cancelling and gives
// scripts their "gui" object.
class PackageManagerGui : public QWizard, protected QScriptable
{
    Q_OBJECT
    Q_DISABLE_COPY(PackageManagerGui)

public:
    explicit PackageManagerGui(PackageManagerCore *core, QWidget *parent = nullptr);
    ~PackageManagerGui() override;

    virtual void initializeGui() = 0;

    // The size the window opens with, at which every page shows all its
    // texts; the window keeps it from page to page.
    static QSize defaultSize();

    PackageManagerCore *packageManagerCore() const { return m_core; }

    void updateButtonLayout();
    // The row last handed to the toolkit, empty slots left out.
    QList<QWizard::WizardButton> buttonLayout() const;

    Q_INVOKABLE Vireo::PackageManagerPage *page(int pageId) const;
    Q_INVOKABLE QWidget *pageWidgetByObjectName(const QString &name) const;
    Q_INVOKABLE QWidget *currentPageWidget() const;
    Q_INVOKABLE QString defaultButtonText(int wizardButton) const;
    Q_INVOKABLE void clickButton(int wizardButton, int delayInMs);
    Q_INVOKABLE void clickButton(int wizardButton);
    Q_INVOKABLE bool isButtonEnabled(int wizardButton);
    Q_INVOKABLE void showSettingsButton(bool show);
    Q_INVOKABLE void setSettingsButtonEnabled(bool enable);

    // The control script's controller; its methods are called by page name
    // on every page change. Throws Vireo::Error when it cannot be loaded.
    void loadControlScript(const QString &path);
    void callControlScriptMethod(const QString &methodName);

    // No one is there to answer: a control script drives the run and every
    // message box answers itself. Such a run ends instead of waiting where a
    // page does not let it go on.
    bool isUnattended() const;
    // Why an unattended run ended as a failure; empty when it did not.
    QString unattendedFailure() const;

signals:
    void interrupted();
    void languageChanged();
    void finishButtonClicked();
    void gotRestarted();
    void settingsButtonClicked();

public slots:
    void cancelButtonClicked();
    void done(int result) override;
    void reject() override;
    void rejectWithoutPrompt();
    void showFinishedPage();
    void setModified(bool value);
    void wizardPageInsertionRequested(QWidget *widget, Vireo::PackageManagerCore::WizardPage page);
    void wizardPageRemovalRequested(QWidget *widget);
    void wizardWidgetInsertionRequested(QWidget *widget, Vireo::PackageManagerCore::WizardPage page);
    void wizardWidgetRemovalRequested(QWidget *widget);
    void wizardPageVisibilityChangeRequested(bool visible, int page);
    void executeControlScript(int pageId);
    void setValidatorForCustomPageRequested(Vireo::Component *component, const QString &name,
                                            const QString &callbackName);
    void setAutomatedPageSwitchEnabled(bool request);

protected slots:
    void onLanguageChanged();
    void customButtonClicked(int which);
    void dependsOnLocalInstallerBinary();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void pressScriptedButton(QAbstractButton *button, int wizardButton);
    // Logs the reason, drops the clicks still to come and closes the wizard.
    void endUnattendedRun(const QString &reason);
    // The finished page's callback left the page without a click.
    void finishWithoutClick();
    void cancelUnlessFinished();

    // The button that stands for `wizardButton` on the current page; the
    // maintenance tool finishes through its Cancel button.
    int effectiveButton(int wizardButton) const;
    QString buttonName(int wizardButton) const;

    class Private;
    QScopedPointer<Private> d;
    PackageManagerCore *m_core;
};

} // namespace Vireo

#endif // ORLO_GUI_PACKAGEMANAGERGUI_H
