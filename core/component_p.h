#ifndef VIREO_COMPONENT_P_H
#define VIREO_COMPONENT_P_H

#include "updateoperation.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QScriptValue>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace Vireo {

class Component;
class PackageManagerCore;

class ComponentPrivate
{
    Q_DISABLE_COPY(ComponentPrivate)

public:
    ComponentPrivate(PackageManagerCore *core, Component *owner);
    ~ComponentPrivate();

    Component *const owner;
    PackageManagerCore *const core;
    Component *parent = nullptr;

    QList<WrenUpdater::UpdateOperation *> operations;
    WrenUpdater::UpdateOperation *licenseOperation = nullptr;
    WrenUpdater::UpdateOperation *minimumProgressOperation = nullptr;

    bool installationPerformed = false;
    bool operationsCreated = false;
    bool autoCreateOperations = true;
    bool operationsCreatedSuccessfully = true;
    bool updateAvailable = false;

    QString name;
    QUrl repositoryUrl;
    QString localTempPath;
    QScriptValue scriptObject;
    // Script functions of this component that are running now: a function
    // that calls the component's method of the same name gets the built-in
    // rule, not a second call of itself.
    QSet<QString> runningScriptMethods;
    QHash<QString, QString> values;

    QList<Component *> children;
    QList<Component *> allChildren;
    QList<Component *> virtualChildren;

    QStringList archivesToDownload;
    // Every archive a repository names for this component (with its version),
    // also those the installer itself already holds.
    QStringList repositoryArchives;
    QStringList stopProcessRequests;
    QHash<QString, QPointer<QWidget>> userInterfaces;
    QHash<QString, QPair<QString, QString>> licenses;
    QList<QPair<QString, bool>> pathsForUninstallation;
};

} // namespace Vireo

#endif // VIREO_COMPONENT_P_H
