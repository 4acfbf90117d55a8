#ifndef ORLO_GUI_TABCONTROLLER_H
#define ORLO_GUI_TABCONTROLLER_H

#include <QHash>
#include <QObject>
#include <QScopedPointer>

namespace Vireo {
class PackageManagerCore;
class PackageManagerGui;
class Settings;
}

// Wires the wizard window to the core for one GUI run: loads the control
// script once, runs the settings dialog, restarts the wizard, and has the
// core write the maintenance tool when the run ends.
class TabController : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(TabController)

public:
    explicit TabController(QObject *parent = nullptr);
    ~TabController() override;

    void setManager(Vireo::PackageManagerCore *core);
    void setManagerParams(const QHash<QString, QString> &params);
    void setControlScript(const QString &script);
    // Takes the window.
    void setGui(Vireo::PackageManagerGui *gui);
    // Has the core write the maintenance tool, once; false when that failed
    // (the core's error says why), so the run can end with a failure.
    bool writeMaintenanceTool();

public slots:
    int init();
    void restartWizard();
    void onSettingsButtonClicked();
    void onCurrentIdChanged(int newId);
    void onNetworkSettingsChanged(const Vireo::Settings &settings);

private:
    class Private;
    QScopedPointer<Private> d;
};

#endif // ORLO_GUI_TABCONTROLLER_H
