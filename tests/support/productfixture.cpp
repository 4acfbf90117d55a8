/*
 * Writes a product's configuration and package folders, then hands them to ExamplePackager to make
 * installers or a repository. write() has to come first: it stores the folder that the later calls
 * read. Failures reach the caller as false with the reason in m_error, whether a file could not be
 * written or the packager threw a Vireo::Error.
 */
#include "productfixture.h"

#include "error.h"
#include "examplepackager.h"
#include "fixturetools.h"

#include <QUrl>

// The extra elements go in unescaped just before the closing tag, so they must be well-formed XML
// themselves.
QByteArray ProductFixture::configXml() const
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Installer>\n"
                          "<Name>Product</Name>\n<Version>1.0.0</Version>\n<Title>Product Installer</Title>\n"
                          "<Publisher>The test</Publisher>\n%1</Installer>\n")
        .arg(m_extraConfig)
        .toUtf8();
}

// Stops at the first failure and removes nothing, so the configuration and the packages written
// before it stay on disk.
bool ProductFixture::write(const QString &folder, const QList<Component> &components,
                           const QString &extraConfigElements)
{
    m_folder = folder;
    // Has to be set before configXml() is called below, which reads it.
    m_extraConfig = extraConfigElements;
    if (!FixtureTools::writeTree(folder + QLatin1String("/config"), { { QStringLiteral("config.xml"), configXml() } })) {
        m_error = QStringLiteral("Could not write the configuration below %1").arg(folder);
        return false;
    }
    for (const Component &component : components) {
        QMap<QString, QByteArray> files;
        // The two-argument arg() fills both places in one pass, so a "%2" inside a name is left
        // alone. Neither value is escaped: a name with '&' or '<' would break the XML.
        QString packageXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Package>\n"
                                            "<DisplayName>%1</DisplayName>\n<Description>The %1 part.</Description>\n"
                                            "<Version>%2</Version>\n<ReleaseDate>2026-12-26</ReleaseDate>\n"
                                            "<Default>true</Default>\n")
                                 .arg(component.name, component.version);
        if (!component.dependencies.isEmpty())
            packageXml += QStringLiteral("<Dependencies>%1</Dependencies>\n").arg(component.dependencies);
        packageXml += component.extraElements;
        // The Script element and the script file are added together, so package.xml names a script
        // just when there is one. The body takes the place of the default createOperations;
        // withArchive() puts the call to the default one first.
        if (!component.operations.isEmpty()) {
            packageXml += QStringLiteral("<Script>installscript.qs</Script>\n");
            files.insert(QStringLiteral("meta/installscript.qs"),
                         QStringLiteral("function Component() {}\n"
                                        "Component.prototype.createOperations = function()\n{\n%1\n}\n")
                             .arg(component.operations)
                             .toUtf8());
        }
        files.insert(QStringLiteral("meta/package.xml"), (packageXml + QStringLiteral("</Package>\n")).toUtf8());
        // Keys are paths relative to data/, so "bin/tool" is written as data/bin/tool.
        for (auto it = component.data.cbegin(); it != component.data.cend(); ++it)
            files.insert(QStringLiteral("data/") + it.key(), it.value());
        if (!FixtureTools::writeTree(folder + QLatin1String("/packages/") + component.name, files)) {
            m_error = QStringLiteral("Could not write the package %1").arg(component.name);
            return false;
        }
    }
    return true;
}

QString ProductFixture::repositoryElement(const QString &folder)
{
    return QStringLiteral("<RemoteRepositories><Repository><Url>%1</Url><Enabled>1</Enabled>"
                          "</Repository></RemoteRepositories>\n")
        .arg(QUrl::fromLocalFile(folder).toString());
}

bool ProductFixture::writeOfflineInstaller(const QString &baseExecutable, const QString &target,
                                           OfflineSwitch offlineSwitch)
{
    // The packager is also constructed inside the try, so an error thrown there is reported like
    // one from the writing.
    try {
        ExamplePackager packager(m_folder + QLatin1String("/config"), m_folder + QLatin1String("/packages"));
        // By default the setter is not called at all, which leaves the choice to the packager.
        if (offlineSwitch == FetchesRepositories)
            packager.setOfflineOnly(false);
        packager.writeOfflineInstaller(baseExecutable, target);
    } catch (const Vireo::Error &error) {
        m_error = error.message();
        return false;
    }
    return true;
}

bool ProductFixture::writeOnlineInstaller(const QString &baseExecutable, const QString &target)
{
    try {
        // No packages folder is passed, so the packager is told of the configuration alone.
        ExamplePackager(m_folder + QLatin1String("/config")).writeOnlineInstaller(baseExecutable, target);
    } catch (const Vireo::Error &error) {
        m_error = error.message();
        return false;
    }
    return true;
}

bool ProductFixture::writeRepository(const QString &folder)
{
    try {
        ExamplePackager(m_folder + QLatin1String("/config"), m_folder + QLatin1String("/packages"))
            .writeRepository(folder);
    } catch (const Vireo::Error &error) {
        m_error = error.message();
        return false;
    }
    return true;
}
