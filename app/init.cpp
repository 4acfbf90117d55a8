#include "init.h"

#include "compiledresources.h"
#include "consumeoutputoperation.h"
#include "copydirectoryoperation.h"
#include "createdesktopentryoperation.h"
#include "createlocalrepositoryoperation.h"
#include "createlinkoperation.h"
#include "createshortcutoperation.h"
#include "elevatedexecuteoperation.h"
#include "environmentvariableoperation.h"
#include "extractarchiveoperation.h"
#include "fakestopprocessforupdateoperation.h"
#include "filedownloaderfactory.h"
#include "globalsettingsoperation.h"
#include "installiconsoperation.h"
#include "ironloomsettingsoperations.h"
#include "licenseoperation.h"
#include "messagehandler.h"
#include "minimumprogressoperation.h"
#include "qtpatchoperation.h"
#include "registerfiletypeoperation.h"
#include "replaceoperation.h"
#include "selfrestartoperation.h"
#include "settingsoperation.h"
#include "simplemovefileoperation.h"
#include "updateoperationfactory.h"

namespace Vireo {

namespace {

// The installer operations, in this order: CreateShortcut,
// CreateDesktopEntry, CreateLocalRepository, Extract, GlobalConfig,
// EnvironmentVariable, RegisterFileType, SelfRestart, InstallIcons, Execute,
// FakeStopProcessForUpdate, CreateLink, SimpleMoveFile, CopyDirectory,
// Replace, LineReplace, MinimumProgress, License, ConsumeOutput, Settings,
// SetIronloomValue, AddIronloomArrayValue, QtPatch. The factory's own
// constructor has registered the file operations.
void registerInstallerOperations(WrenUpdater::UpdateOperationFactory &factory)
{
    factory.registerOperation<CreateShortcutOperation>(QStringLiteral("CreateShortcut"));
    factory.registerOperation<CreateDesktopEntryOperation>(QStringLiteral("CreateDesktopEntry"));
    factory.registerOperation<CreateLocalRepositoryOperation>(QStringLiteral("CreateLocalRepository"));
    factory.registerOperation<ExtractArchiveOperation>(QStringLiteral("Extract"));
    factory.registerOperation<GlobalSettingsOperation>(QStringLiteral("GlobalConfig"));
    factory.registerOperation<EnvironmentVariableOperation>(QStringLiteral("EnvironmentVariable"));
    factory.registerOperation<RegisterFileTypeOperation>(QStringLiteral("RegisterFileType"));
    factory.registerOperation<SelfRestartOperation>(QStringLiteral("SelfRestart"));
    factory.registerOperation<InstallIconsOperation>(QStringLiteral("InstallIcons"));
    factory.registerOperation<ElevatedExecuteOperation>(QStringLiteral("Execute"));
    factory.registerOperation<FakeStopProcessForUpdateOperation>(QStringLiteral("FakeStopProcessForUpdate"));
    factory.registerOperation<CreateLinkOperation>(QStringLiteral("CreateLink"));
    factory.registerOperation<SimpleMoveFileOperation>(QStringLiteral("SimpleMoveFile"));
    factory.registerOperation<CopyDirectoryOperation>(QStringLiteral("CopyDirectory"));
    factory.registerOperation<ReplaceOperation>(QStringLiteral("Replace"));
    factory.registerOperation<LineReplaceOperation>(QStringLiteral("LineReplace"));
    factory.registerOperation<MinimumProgressOperation>(QStringLiteral("MinimumProgress"));
    factory.registerOperation<LicenseOperation>(QStringLiteral("License"));
    factory.registerOperation<ConsumeOutputOperation>(QStringLiteral("ConsumeOutput"));
    factory.registerOperation<SettingsOperation>(QStringLiteral("Settings"));
    factory.registerOperation<SetIronloomValueOperation>(QStringLiteral("SetIronloomValue"));
    factory.registerOperation<AddIronloomArrayValueOperation>(QStringLiteral("AddIronloomArrayValue"));
    factory.registerOperation<QtPatchOperation>(QStringLiteral("QtPatch"));
}

} // namespace

void init()
{
    // libarchive knows its formats and filters from the start: unlike the
    // 7-Zip kit it needs no registration of codecs.

    // The ICO image format and the accessibility of the standard widgets come
    // as plugins that Qt loads itself; only the bundles need registering.
    registerCompiledResources();

    registerInstallerOperations(WrenUpdater::UpdateOperationFactory::instance());

    WrenUpdater::FileDownloaderFactory::setFollowRedirects(true);

    // From here on every message of every thread reaches the log.
    qInstallMessageHandler(messageHandler);
}

} // namespace Vireo
