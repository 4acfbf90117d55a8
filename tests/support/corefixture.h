#ifndef ORLO_TESTS_COREFIXTURE_H
#define ORLO_TESTS_COREFIXTURE_H

#include "binarycontent.h"

#include <QScriptValue>
#include <QString>
#include <QTemporaryDir>

class QScriptEngine;

namespace Vireo {
class PackageManagerCore;
}

// Cores made from a small installer's binary content, as the program makes
// them; the configuration folder and the registry store of the test process
// point into a temporary folder.
class CoreFixture
{
public:
    explicit CoreFixture(const QString &extraConfigElements = QString());

    bool isValid() const { return m_valid; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }

    // The caller owns the core.
    Vireo::PackageManagerCore *newCore() const;

private:
    QTemporaryDir m_dir;
    Vireo::BinaryContent m_content;
    bool m_valid = false;
};

// Evaluates the program and warns with the script error, if any, so that a
// failing comparison shows why.
QScriptValue evaluateScript(QScriptEngine *engine, const QString &program);

#endif // ORLO_TESTS_COREFIXTURE_H
