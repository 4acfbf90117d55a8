/*
 * Connects the core's run signals with a progress form and reports back, through a signal, whether
 * the wizard may move on by itself when the run ends.
 */
#ifndef ORLO_GUI_PERFORMINSTALLATIONPAGE_H
#define ORLO_GUI_PERFORMINSTALLATIONPAGE_H

#include "packagemanagerpage.h"

namespace Vireo {

class PerformInstallationForm;

// Starts the core's run for the current mode and shows its progress.
class PerformInstallationPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(PerformInstallationPage)

public:
    explicit PerformInstallationPage(PackageManagerCore *core);

    bool isInterruptible() const override { return true; }
    PerformInstallationForm *form() const { return m_performInstallationForm; }

signals:
    // False while the user has the details open, so the finished log is not switched away.
    void setAutomatedPageSwitchEnabled(bool request);

public slots:
    void setTitleMessage(const QString &title);
    void installationStarted();
    void installationFinished();
    void uninstallationStarted();
    void uninstallationFinished();
    void toggleDetailsWereChanged();

protected:
    void entering() override;
    void leaving() override;

private:
    // A child object of the page, deleted with it.
    PerformInstallationForm *m_performInstallationForm;
};

} // namespace Vireo

#endif // ORLO_GUI_PERFORMINSTALLATIONPAGE_H
