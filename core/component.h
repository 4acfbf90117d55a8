/*
 * Declares the package object that the core, the item model and component scripts share. One of
 * the loading methods fills the values first; the script can be loaded after that, since its path
 * is built from the loaded name and folder. Most state is kept in the private object behind d,
 * while check state and display roles come from the model helper base. Properties, slots and
 * invokable methods form the part a script can reach, so renaming one of them breaks scripts that
 * use it.
 */
#ifndef VIREO_COMPONENT_H
#define VIREO_COMPONENT_H

#include "componentmodelhelper.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QScriptable>
#include <QScriptValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace WrenUpdater {
class Update;
class UpdateOperation;
struct PackageInfo;
}

namespace Vireo {

class PackageManagerCore;

// One installable package of the component tree: its metadata values, its
// place in the tree, its state in the component model, its script and the
// operations that install it. Owned by its parent, a root by the core.
// Scripts see exactly its meta-object.
class Component : public QObject, public QScriptable, public ComponentModelHelper
{
    Q_OBJECT
    Q_DISABLE_COPY(Component)

    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString displayName READ displayName)
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
    Q_PROPERTY(bool autoCreateOperations READ autoCreateOperations WRITE setAutoCreateOperations)
    Q_PROPERTY(QStringList archives READ archives)
    Q_PROPERTY(QStringList userInterfaces READ userInterfaces)
    Q_PROPERTY(QStringList dependencies READ dependencies)
    Q_PROPERTY(QStringList autoDependencies READ autoDependencies)
    Q_PROPERTY(bool fromOnlineRepository READ isFromOnlineRepository)
    Q_PROPERTY(QUrl repositoryUrl READ repositoryUrl)
    Q_PROPERTY(bool default READ isDefault)
    Q_PROPERTY(bool installed READ isInstalled)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)

public:
    // childComponents() tests for DirectChildren alone; any other number walks the whole subtree.
    enum ChildKind {
        AllDescendants = 0x1000,
        DirectChildren = 0x2000
    };

    // The core may be null for plain data use: variables then stay unreplaced and tree changes are
    // not reported. evaluateComponentScript() does need a core.
    explicit Component(PackageManagerCore *core);
    // Deletes the whole subtree below this component and takes it out of its parent.
    ~Component() override;

    // Fill the values from repository metadata (with forms, translations and
    // licence texts) or from the record of an installed package. Loading from
    // metadata throws Vireo::Error when one of those files cannot be read.
    void loadDataFromPackage(const WrenUpdater::Update &package);
    // The fields of the package's entry in the repository's update list, by
    // element name, and the folder its metadata was unpacked into.
    void loadDataFromPackage(const QHash<QString, QVariant> &fields, const QUrl &sourceInfoUrl);
    // Also marks the component as installed. It sets no metadata folder, so loadComponentScript()
    // has nothing to load afterwards.
    void loadDataFromInstalledPackage(const WrenUpdater::PackageInfo &package);
    // Both throw what the script engine throws.
    void loadComponentScript();
    // Replaces the script object, emits loaded() and then calls the script's retranslateUi
    // function.
    void evaluateComponentScript(const QString &fileName);

    QString name() const;
    QString displayName() const;
    // Empty until repository metadata has been loaded.
    QString localTempPath() const;

    PackageManagerCore *packageManagerCore() const;
    // Null for a root.
    Component *parentComponent() const;
    // Does nothing for null or for the component itself.
    void appendComponent(Component *child);
    // Ownership passes to the caller.
    void detachChild(Component *child);
    QList<Component *> childComponents(int kind) const;

    bool isVirtual() const;
    bool forcedInstallation() const;
    bool isSelected() const;

    QUrl repositoryUrl() const;
    void setRepositoryUrl(const QUrl &url);
    QStringList archives() const;
    QStringList archivesToDownload() const;
    QStringList stopProcessForUpdateRequests() const;

    QStringList userInterfaces() const;
    // Maps each licence's key from the metadata to the file name and the text that was read.
    QHash<QString, QPair<QString, QString>> licenses() const;
    QScriptValue scriptObject() const;

    void retranslateScript();
    // Names the script function that validatePage() asks; with an empty name each page passes.
    void setValidatorCallbackName(const QString &name);
    bool validatePage();

    // Returns the size of the checked part of the subtree and stores it in each component on the
    // way.
    quint64 updateUncompressedSize();
    // Call this once the operations must survive the component.
    void markInstallationPerformed();

    bool autoCreateOperations() const;
    bool operationsCreatedSuccessfully() const;
    QList<WrenUpdater::UpdateOperation *> operations();
    WrenUpdater::UpdateOperation *createOperation(const QString &operationName,
                                                  const QStringList &arguments = QStringList());
    void addOperation(WrenUpdater::UpdateOperation *operation);
    void addElevatedOperation(WrenUpdater::UpdateOperation *operation);

    QStringList dependencies() const;
    QStringList autoDependencies() const;

signals:
    // Emitted when the script object is in place, but before retranslateUi runs.
    void loaded();
    void selectedChanged(bool selected);
    // Carries the text after variable replacement, and comes only when the stored text really
    // changed.
    void valueChanged(const QString &key, const QString &value);

public slots:
    void setSelected(bool selected);
    void setAutoCreateOperations(bool autoCreateOperations);

private slots:
    void updateModelData(const QString &key, const QString &value);

public:
    Q_INVOKABLE void setValue(const QString &key, const QString &value);
    // Returns defaultValue only for a key that was not stored; a stored empty text is returned as
    // it is. The key Default is computed.
    Q_INVOKABLE QString value(const QString &key, const QString &defaultValue = QString()) const;
    Q_INVOKABLE QWidget *userInterface(const QString &name) const;

    Q_INVOKABLE virtual void beginInstallation();
    Q_INVOKABLE virtual void createOperations();
    Q_INVOKABLE virtual void createOperationsForArchive(const QString &archive);
    Q_INVOKABLE virtual void createOperationsForPath(const QString &path);

    Q_INVOKABLE QList<QPair<QString, bool>> pathesForUninstallation() const;
    // Only records the pair; entries keep their order and are not checked for duplicates.
    Q_INVOKABLE void registerPathForUninstallation(const QString &path, bool wipe = false);

    Q_INVOKABLE bool addOperation(const QString &operation, const QString &parameter1 = QString(),
                                  const QString &parameter2 = QString(), const QString &parameter3 = QString(),
                                  const QString &parameter4 = QString(), const QString &parameter5 = QString(),
                                  const QString &parameter6 = QString(), const QString &parameter7 = QString(),
                                  const QString &parameter8 = QString(), const QString &parameter9 = QString(),
                                  const QString &parameter10 = QString());
    Q_INVOKABLE bool addOperation(const QString &operation, const QStringList &parameters);
    Q_INVOKABLE bool addElevatedOperation(const QString &operation, const QString &parameter1 = QString(),
                                          const QString &parameter2 = QString(), const QString &parameter3 = QString(),
                                          const QString &parameter4 = QString(), const QString &parameter5 = QString(),
                                          const QString &parameter6 = QString(), const QString &parameter7 = QString(),
                                          const QString &parameter8 = QString(), const QString &parameter9 = QString(),
                                          const QString &parameter10 = QString());
    Q_INVOKABLE bool addElevatedOperation(const QString &operation, const QStringList &parameters);

    // Takes the name without the version, which is put in front. A result that is no plain file
    // name is logged and dropped.
    Q_INVOKABLE void addDownloadableArchive(const QString &path);
    Q_INVOKABLE void removeDownloadableArchive(const QString &path);

    Q_INVOKABLE void addStopProcessForUpdateRequest(const QString &process);
    Q_INVOKABLE void removeStopProcessForUpdateRequest(const QString &process);
    // Adds one request when true, and removes all requests for that process when false.
    Q_INVOKABLE void setStopProcessForUpdateRequest(const QString &process, bool requested);

    Q_INVOKABLE void addDependency(const QString &newDependency);

    Q_INVOKABLE bool isDefault() const;
    Q_INVOKABLE bool isAutoDependOn(const QSet<QString> &componentsToInstall) const;

    Q_INVOKABLE void setInstalled();
    Q_INVOKABLE bool isInstalled() const;
    // These queries combine the check state with the recorded state and change nothing, so their
    // answer can differ after each click in the tree.
    Q_INVOKABLE bool installationRequested() const;
    Q_INVOKABLE void setUninstalled();
    Q_INVOKABLE bool isUninstalled() const;
    Q_INVOKABLE bool uninstallationRequested() const;
    // True as soon as a repository address has been set.
    Q_INVOKABLE bool isFromOnlineRepository() const;
    Q_INVOKABLE void setUpdateAvailable(bool isUpdateAvailable);
    Q_INVOKABLE bool updateRequested() const;
    Q_INVOKABLE bool componentChangeRequested() const;

private:
    friend class ComponentModelHelper;
    // To be called after each change of a name or of the tree; without it the core's index by name
    // would go stale.
    void treeChanged();
    bool askScriptForBool(const QString &function, const QString &identifier, const QString &title) const;
    void loadUserInterfaces(const QString &directory, const QStringList &patterns);
    void loadTranslations(const QString &directory, const QStringList &patterns);
    // Unlike the two loaders above, this one needs the directory with a trailing slash, because
    // file names are appended directly.
    void loadLicenses(const QString &directory, const QHash<QString, QVariant> &licenses);
    QScriptValue callScriptMethod(const QString &function, const QScriptValueList &arguments = QScriptValueList()) const;

    // Empty means that no check is wanted.
    QString m_validatorCallbackName;
    // Owned by this object and deleted as the last step of its destructor. The pointer itself is
    // fixed, but const methods may still change what it points to.
    class ComponentPrivate *const d;
};

} // namespace Vireo

// Has to stand outside the namespace, because it specializes a global Qt template; it lets a
// component pointer travel in a QVariant.
Q_DECLARE_METATYPE(Vireo::Component *)

#endif // VIREO_COMPONENT_H
