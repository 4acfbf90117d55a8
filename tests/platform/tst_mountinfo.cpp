/*
 * Tests the parsing of a mount table in the kernel's mountinfo layout, the search for the mount
 * that holds a path, and the telling of network mounts from local ones. Parsing and search share
 * one fixed table, and its line order gives the indices that the tests use, so a line added in the
 * middle shifts them. The last test reads the running machine's table instead and therefore checks
 * only general relations, not particular mounts.
 */
#include "mountinfo.h"

#include <QtTest>

namespace {

// Written as the kernel writes it: escaped blanks, optional fields of any
// number before the "-" separator, an over-mount of /mnt/data beside the
// first under the same parent, and one of /srv stacked on the first.
const char fixture[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "30 22 8:17 / /mnt/data rw,relatime shared:7 master:2 - ext4 /dev/sdb1 rw\n"
    "31 22 8:18 / /mnt/my\\040disk rw,relatime - xfs /dev/sdb2 rw\n"
    "32 22 0:40 / /net/home rw - nfs4 server:/export/home rw,vers=4.2\n"
    "33 22 0:41 / /net/share rw - cifs //files/share rw\n"
    "34 30 0:42 / /mnt/data/cache rw - tmpfs tmpfs rw\n"
    "35 22 8:33 / /mnt/data rw,relatime - btrfs /dev/sdc1 rw\n"
    "40 22 8:49 / /srv rw - ext4 /dev/sdd1 rw\n"
    "41 40 0:50 / /srv/www rw - tmpfs www rw\n"
    "42 40 8:50 / /srv rw - xfs /dev/sdd2 rw\n"
    "43 42 0:51 / /srv/logs rw - tmpfs logs rw\n"
    "garbage that is no mount line\n";

} // namespace

class tst_MountInfo : public QObject
{
    Q_OBJECT

private slots:
    void readsKernelLayout();
    void findsMountHoldingPath_data();
    void findsMountHoldingPath();
    void tellsNetworkMounts_data();
    void tellsNetworkMounts();
    void readsThisMachinesTable();
};

void tst_MountInfo::readsKernelLayout()
{
    const QList<Platform::MountEntry> mounts = Platform::parseMountInfo(fixture);
    // The fixture has thirteen lines. The last is no mount line and is dropped without spoiling
    // the twelve before it.
    QCOMPARE(mounts.size(), 12);
    QCOMPARE(mounts.at(0).mountPoint, QStringLiteral("/"));
    // Index 6 is the cache mounted inside /mnt/data. Its parent id, 30, names the first of the two
    // mounts there, which is what later shows it to be hidden.
    QCOMPARE(mounts.at(6).mountId, 34);
    QCOMPARE(mounts.at(6).parentId, 30);
    QCOMPARE(mounts.at(0).source, QStringLiteral("/dev/sda1"));
    QCOMPARE(mounts.at(0).deviceNumber, QStringLiteral("8:1"));
    // This line has two optional fields and the one at index 4 has none, so type and source have
    // to be found from the separator and not by a fixed column.
    QCOMPARE(mounts.at(2).fileSystemType, QStringLiteral("ext4"));
    QCOMPARE(mounts.at(2).source, QStringLiteral("/dev/sdb1"));
    // The kernel writes a blank as a backslash and octal 040, which parsing has to turn back.
    QCOMPARE(mounts.at(3).mountPoint, QStringLiteral("/mnt/my disk"));
    QCOMPARE(mounts.at(4).source, QStringLiteral("server:/export/home"));
}

void tst_MountInfo::findsMountHoldingPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("source");

    QTest::newRow("root itself") << "/" << "/" << "/dev/sda1";
    QTest::newRow("file on root") << "/home/user/file" << "/" << "/dev/sda1";
    QTest::newRow("mount point itself") << "/proc" << "/proc" << "proc";
    QTest::newRow("below a mount point") << "/proc/self/status" << "/proc" << "proc";
    // The path starts with the text /mnt/data, but its component is data2, so a plain prefix test
    // would choose the wrong mount.
    QTest::newRow("text prefix is no component") << "/mnt/data2/x" << "/" << "/dev/sda1";
    QTest::newRow("text prefix of a name") << "/procfs" << "/" << "/dev/sda1";
    // Mounts 30 and 35 share both parent 22 and mount point; the later one, from /dev/sdc1, covers
    // the earlier.
    QTest::newRow("over-mount hides the first") << "/mnt/data/x" << "/mnt/data" << "/dev/sdc1";
    // The cache was mounted inside the first /mnt/data, which the later one hides.
    QTest::newRow("mount inside a hidden one") << "/mnt/data/cache/y" << "/mnt/data" << "/dev/sdc1";
    QTest::newRow("stacked over-mount") << "/srv/index.html" << "/srv" << "/dev/sdd2";
    // Mount 41 at /srv/www has parent 40, which mount 42 covers, so the longest matching mount
    // point is not the answer here. In the next row /srv/logs has parent 42 itself and stays
    // visible.
    QTest::newRow("below a stacked-over mount") << "/srv/www/x" << "/srv" << "/dev/sdd2";
    QTest::newRow("nested mount wins") << "/srv/logs/y" << "/srv/logs" << "logs";
    QTest::newRow("escaped blank") << "/mnt/my disk/a" << "/mnt/my disk" << "/dev/sdb2";
    QTest::newRow("blank prefix is no component") << "/mnt/my diskette" << "/" << "/dev/sda1";
    // Empty columns stand for no mount found: the test turns a negative index into an empty string
    // before comparing.
    QTest::newRow("relative path") << "mnt/data" << "" << "";
}

void tst_MountInfo::findsMountHoldingPath()
{
    QFETCH(QString, path);
    QFETCH(QString, mountPoint);
    QFETCH(QString, source);

    const QList<Platform::MountEntry> mounts = Platform::parseMountInfo(fixture);
    const int index = Platform::mountHoldingPath(mounts, path);
    QCOMPARE(index < 0 ? QString() : mounts.at(index).mountPoint, mountPoint);
    QCOMPARE(index < 0 ? QString() : mounts.at(index).source, source);
}

void tst_MountInfo::tellsNetworkMounts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("network");

    QTest::newRow("ext4") << "ext4" << "/dev/sda1" << false;
    QTest::newRow("tmpfs") << "tmpfs" << "tmpfs" << false;
    // Together with the sshfs row this shows that the fuse prefix alone decides nothing.
    QTest::newRow("fuse but local") << "fuse.portal" << "portal" << false;
    QTest::newRow("nfs") << "nfs" << "server:/export" << true;
    QTest::newRow("nfs4") << "nfs4" << "server:/export" << true;
    QTest::newRow("cifs") << "cifs" << "//server/share" << true;
    QTest::newRow("smb3") << "smb3" << "//server/share" << true;
    QTest::newRow("smbfs") << "smbfs" << "//server/share" << true;
    QTest::newRow("sshfs") << "fuse.sshfs" << "user@host:/" << true;
    QTest::newRow("9p") << "9p" << "hostshare" << true;
    QTest::newRow("share by name") << "fuse.smbnetfs" << "//server/share" << true;
}

void tst_MountInfo::tellsNetworkMounts()
{
    QFETCH(QString, type);
    QFETCH(QString, source);
    QFETCH(bool, network);

    // Only type and source vary between rows; the mount point looks the same for local and network
    // mounts and must not matter.
    Platform::MountEntry mount;
    mount.mountPoint = QStringLiteral("/mnt/x");
    mount.fileSystemType = type;
    mount.source = source;
    QCOMPARE(Platform::isNetworkMount(mount), network);
}

void tst_MountInfo::readsThisMachinesTable()
{
    const QList<Platform::MountEntry> mounts = Platform::currentMounts();
    QVERIFY(!mounts.isEmpty());
    QVERIFY(Platform::mountHoldingPath(mounts, QStringLiteral("/")) >= 0);

    quint64 total = 0;
    quint64 available = 0;
    QVERIFY(Platform::readFileSystemSpace(QStringLiteral("/"), &total, &available));
    QVERIFY(total > 0);
    // Equality is allowed, as an empty file system may offer all of its space.
    QVERIFY(available <= total);
    // For a path that does not exist only the result is checked, so callers should not count on
    // the two numbers after a failure.
    QVERIFY(!Platform::readFileSystemSpace(QStringLiteral("/no/such/mount"), &total, &available));
}

QTEST_GUILESS_MAIN(tst_MountInfo)
#include "tst_mountinfo.moc"
