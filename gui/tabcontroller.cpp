/*
 * Joins a wizard window and a core, both handed in through setters, for one run of the installer.
 * The window must be set before init(), and the core before a restart or the settings dialog.
 * init() connects the signals on its first call, then restarts and shows the wizard;
 * restartWizard() resets the core and queues another init(). Settings changed in the dialog wait
 * in the private data until restartWizard() copies them to the core.
 */
#include "tabcontroller.h"

#include "introductionpageimpl.h"
#include "packagemanagercore.h"
#include "packagemanagergui.h"
#include "packagemanagerpage.h"
#include "settings.h"
#include "settingsdialog.h"

#include <QDebug>
#include <QTimer>

using namespace Vireo;

// Owns the window but not the core. m_settings has meaning while m_networkSettingsChanged is true.
class TabController::Private
{
public:
    ~Private() { delete m_gui; }

    bool m_init = false;
    QString m_controlScript;
    QHash<QString, QString> m_params;
    Settings m_settings;
    bool m_networkSettingsChanged = false;
    bool m_maintenanceToolWritten = false;
    PackageManagerGui *m_gui = nullptr;
    PackageManagerCore *m_core = nullptr;
};

TabController::TabController(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

TabController::~TabController()
{
    // Runs before d is destroyed, so the window still exists while the core writes.
    writeMaintenanceTool();
}

bool TabController::writeMaintenanceTool()
{
    if (!d->m_core || d->m_maintenanceToolWritten)
        return true;
    // Set before the write, so the destructor does not repeat an attempt that failed; the first
    // caller gets the real result.
    d->m_maintenanceToolWritten = true;
    return d->m_core->writeUninstaller();
}

void TabController::setManager(PackageManagerCore *core)
{
    d->m_core = core;
}

void TabController::setManagerParams(const QHash<QString, QString> &params)
{
    d->m_params = params;
}

void TabController::setControlScript(const QString &script)
{
    d->m_controlScript = script;
}

void TabController::setGui(PackageManagerGui *gui)
{
    d->m_gui = gui;
    connect(d->m_gui, &PackageManagerGui::gotRestarted, this, &TabController::restartWizard);
}

int TabController::init()
{
    // init() runs again after a restart; connecting twice would run the slots twice per signal.
    if (!d->m_init) {
        d->m_init = true;
        if (!d->m_controlScript.isEmpty()) {
            qDebug().noquote() << "Non-interactive installation using script:"
                               << ('"' + d->m_controlScript + '"');
            d->m_gui->loadControlScript(d->m_controlScript);
        }
        connect(d->m_gui, &QWizard::currentIdChanged, this, &TabController::onCurrentIdChanged);
        connect(d->m_gui, &PackageManagerGui::settingsButtonClicked, this, &TabController::onSettingsButtonClicked);
    }

    // The cast gives null when there is no such page or it has another type. After a restart the
    // page may still show messages from the previous round.
    if (auto page = qobject_cast<IntroductionPageImpl *>(d->m_gui->page(PackageManagerCore::Introduction))) {
        page->setMessage(QString());
        page->setErrorMessage(QString());
        page->onCoreNetworkSettingsChanged();
    }

    // The first page's callback may end the run before the window is shown.
    bool ended = false;
    const QMetaObject::Connection watch = connect(d->m_gui, &QDialog::finished, this, [&ended] { ended = true; });
    d->m_gui->restart();
    // The lambda holds a reference to the local flag, so the connection must be gone before this
    // method returns.
    disconnect(watch);
    if (ended)
        return 0;
    d->m_gui->show();
    onCurrentIdChanged(d->m_gui->currentId());
    return 0;
}

void TabController::restartWizard()
{
    // Reset comes first, so the new settings are applied to the core as the reset leaves it.
    d->m_core->reset(d->m_params);
    if (d->m_networkSettingsChanged) {
        d->m_networkSettingsChanged = false;
        Settings &settings = d->m_core->settings();
        settings.setFtpProxy(d->m_settings.ftpProxy());
        settings.setHttpProxy(d->m_settings.httpProxy());
        settings.setProxyType(d->m_settings.proxyType());
        settings.setUserRepositories(d->m_settings.userRepositories());
        settings.setDefaultRepositories(d->m_settings.defaultRepositories());
        settings.setTemporaryRepositories(d->m_settings.temporaryRepositories(),
                                          d->m_settings.useTemporaryRepositoriesOnly());
        d->m_core->networkSettingsChanged();
    }
    // Once the page change that asked for the restart has finished.
    QTimer::singleShot(0, this, &TabController::init);
}

void TabController::onSettingsButtonClicked()
{
    SettingsDialog dialog(d->m_core);
    connect(&dialog, &SettingsDialog::networkSettingsChanged, this, &TabController::onNetworkSettingsChanged);
    dialog.exec();

    // exec() blocks until the dialog closes; onNetworkSettingsChanged() may have set the flag
    // meanwhile.
    if (!d->m_networkSettingsChanged)
        return;
    d->m_core->setCanceled();
    if (auto page = qobject_cast<IntroductionPageImpl *>(d->m_gui->page(PackageManagerCore::Introduction))) {
        page->setMessage(QString());
        page->setErrorMessage(QString());
    }
    restartWizard();
}

void TabController::onCurrentIdChanged(int newId)
{
    if (!d->m_gui)
        return;
    if (PackageManagerPage *page = d->m_gui->page(newId))
        d->m_gui->showSettingsButton(page->settingsButtonRequested());
}

void TabController::onNetworkSettingsChanged(const Settings &settings)
{
    d->m_settings = settings;
    d->m_networkSettingsChanged = true;
}
