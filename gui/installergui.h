#ifndef ORLO_GUI_INSTALLERGUI_H
#define ORLO_GUI_INSTALLERGUI_H

#include "packagemanagergui.h"

// The installer's wizard: every page from the introduction to the finish.
class InstallerGui : public Vireo::PackageManagerGui
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallerGui)

public:
    explicit InstallerGui(Vireo::PackageManagerCore *core);
    void initializeGui() override {}
};

// The maintenance tool's wizard: no target or menu folder, and a restart
// page that leads back to the choice of mode.
class MaintenanceGui : public Vireo::PackageManagerGui
{
    Q_OBJECT
    Q_DISABLE_COPY(MaintenanceGui)

public:
    explicit MaintenanceGui(Vireo::PackageManagerCore *core);
    void initializeGui() override {}

public slots:
    void updateRestartPage();
};

#endif // ORLO_GUI_INSTALLERGUI_H
