#ifndef ORLO_GUI_READYFORINSTALLATIONPAGE_H
#define ORLO_GUI_READYFORINSTALLATIONPAGE_H

#include "packagemanagerpage.h"

class QLabel;
class QPushButton;
class QTextBrowser;

namespace Vireo {

// The commit page: lists what will be installed or removed and lets the user
// go on only when that resolves and the volumes have room.
class ReadyForInstallationPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(ReadyForInstallationPage)

public:
    explicit ReadyForInstallationPage(PackageManagerCore *core);

    bool isComplete() const override;

public slots:
    void toggleDetails();

protected:
    void entering() override;
    void leaving() override;

private:
    void focusDefaultButton();
    // False when the component lists cannot be resolved.
    bool refreshTaskDetailsBrowser();
    bool checkDiskSpace();

    QLabel *m_msgLabel;
    QPushButton *m_taskDetailsButton;
    QTextBrowser *m_taskDetailsBrowser;
};

} // namespace Vireo

#endif // ORLO_GUI_READYFORINSTALLATIONPAGE_H
