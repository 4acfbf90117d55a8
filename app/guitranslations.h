#ifndef GUITRANSLATIONS_H
#define GUITRANSLATIONS_H

#include <QStringList>

#include <memory>

class QCoreApplication;
class QTranslator;

// Installs the framework's texts for the user's language, the English base and
// the installer's own translations (the configured list, or the user's language
// when the list is empty), all from ":/translations". Installed translators
// belong to the application; the last one that did not load is handed back,
// for the caller to delete at the end of the run.
std::unique_ptr<QTranslator> installGuiTranslations(QCoreApplication *application, const QStringList &translations);

#endif // GUITRANSLATIONS_H
