/*
 * Builds the help text as one string and prints it. Each option is a row of two columns, and a
 * description that needs more lines goes on in rows with a blank option. Nothing wraps by itself,
 * so the line breaks are set by hand in usageText().
 */
#include "usage.h"

#include "console.h"
#include "consoleoutput.h"

#include <QStringList>

#include <iostream>

namespace {

// Option names sit in a 40-column field; a longer one is followed directly
// by its text.
QString row(const QString &option, const QString &description)
{
    // leftJustified() pads but does not cut. "  --help" has 8 characters and gets 32 spaces, so
    // its description starts in column 41.
    return option.leftJustified(40) + description + QLatin1Char('\n');
}

QString continued(const QString &description)
{
    // The single space is padded to 40, which puts the text under the description above it.
    return row(QStringLiteral(" "), description);
}

} // namespace

QString usageText()
{
    QString text;
    text += QLatin1String("Usage: Kitwarden [OPTIONS]\n\n");
    text += QLatin1String("User:\n");
    // The short forms "-h" and "-v" are accepted as well, though the text lists only the long
    // ones.
    text += row(QStringLiteral("  --help"), QStringLiteral("Show commandline usage"));
    text += row(QStringLiteral("  --version"), QStringLiteral("Show current version"));
    // The document goes to standard output; the exit code tells found (0), none (1) and failed (2)
    // apart.
    text += row(QStringLiteral("  --checkupdates"),
                QStringLiteral("Check for updates and return an XML file describing"));
    text += continued(QStringLiteral("the available updates"));
    text += row(QStringLiteral("  --updater"), QStringLiteral("Start in updater mode."));
    text += row(QStringLiteral("  --manage-packages"), QStringLiteral("Start in packagemanager mode."));
    // Not a mode of its own: runMode() applies it and goes on testing, so it combines with the
    // modes tested after it.
    text += row(QStringLiteral("  --proxy"), QStringLiteral("Set system proxy on Win and Mac."));
    text += continued(QStringLiteral("This option has no effect on Linux."));
    text += row(QStringLiteral("  --verbose"), QStringLiteral("Show debug output on the console"));
    // A longer description is split between this row and the continued() calls after it, which
    // must stay directly below.
    text += row(QStringLiteral("  --create-offline-repository"),
                QStringLiteral("Offline installer only: Create a local repository inside the"));
    text += continued(QStringLiteral("installation directory based on the offline"));
    text += continued(QStringLiteral("installer's content."));
    // Headings bring their own line ends; the leading one leaves a blank line between the groups.
    text += QLatin1String("\nDeveloper:\n");
    // With its two leading spaces this option has 43 characters, more than the field, so no space
    // separates it from its description.
    text += row(QStringLiteral("  --runoperation [OPERATION] [arguments...]"),
                QStringLiteral("Perform an operation with a list of arguments"));
    text += row(QStringLiteral("  --undooperation [OPERATION] [arguments...]"),
                QStringLiteral("Undo an operation with a list of arguments"));
    text += row(QStringLiteral("  --script [scriptName]"), QStringLiteral("Execute a script"));
    text += row(QStringLiteral("  --no-force-installations"), QStringLiteral("Enable deselection of forced components"));
    text += row(QStringLiteral("  --addRepository [URI]"),
                QStringLiteral("Add a local or remote repo to the list of user defined repos."));
    text += row(QStringLiteral("  --addTempRepository [URI]"),
                QStringLiteral("Add a local or remote repo to the list of temporary available"));
    text += continued(QStringLiteral("repos."));
    text += row(QStringLiteral("  --setTempRepository [URI]"),
                QStringLiteral("Set a local or remote repo as tmp repo, it is the only one"));
    text += continued(QStringLiteral("used during fetch."));
    text += continued(QStringLiteral("Note: URI must be prefixed with the protocol, i.e. file:///"));
    text += continued(QStringLiteral("http:// or ftp://. It can consist of multiple"));
    // repositoryListArgument() splits at the comma and trims nothing, so a space after a comma
    // would become part of the next address.
    text += continued(QStringLiteral("addresses separated by comma only."));
    text += row(QStringLiteral("  --show-virtual-components"),
                QStringLiteral("Show virtual components in package manager and updater"));
    text += row(QStringLiteral("  --binarydatafile [binary_data_file]"),
                QStringLiteral("Use the binary data of another installer or maintenance tool."));
    text += row(QStringLiteral("  --update-keelson [new_keelson]"),
                QStringLiteral("Patch a full installer with a new keelson"));
    // Exactly 40 characters: the field is full and gets no padding, so one more or one less
    // changes the gap only for the shorter form.
    text += row(QStringLiteral("  --dump-binary-data -i [PATH] -o [PATH]"),
                QStringLiteral("Dumps the binary content into specified output path (offline"));
    text += continued(QStringLiteral("installer only)."));
    text += continued(QStringLiteral("Input path pointing to binary data file, if omitted"));
    text += continued(QStringLiteral("the current application is used as input."));
    return text;
}

void printUsage()
{
    // Lives until the function returns; its destructor then flushes standard output, which the
    // write below does not do itself.
    Console console;
    std::cout << usageText();
}
