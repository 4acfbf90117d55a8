#ifndef LINK_H
#define LINK_H

#include <QString>

// A directory link (a symbolic link to a folder). The CreateLink operation makes
// one when it performs and removes it when it is undone. Removing a link never
// touches the folder it points to.
class Link
{
public:
    explicit Link(const QString &path);

    // Makes link point to the existing folder target, creating link's parent
    // folders first. Returns a Link on link whether that worked or not.
    static Link create(const QString &link, const QString &target);

    QString path() const { return m_path; }

    // Whether anything, a dangling link included, is at the link path.
    bool exists() const;
    // Removes the link itself; false when there is none or the path is no link.
    bool remove();
    // The folder the link points to; empty when the path is no link.
    QString target() const;

private:
    QString m_path;
};

#endif // LINK_H
