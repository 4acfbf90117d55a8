/*
 * Compares what WrenUpdater::VolumeInfo reports for a path with the answers of findmnt, stat and
 * df for the same path. Other tests cover equality, links, missing paths, the order of the volume
 * lists and the test for local drives. They look at the mounts of the machine they run on, so
 * expected values are mostly fetched at run time and not fixed. The tests share no state and can
 * run in any order.
 */
#include "volumeinfo.h"

#include <QtTest>

class tst_VolumeInfo : public QObject
{
    Q_OBJECT

private slots:
    void defaultIsEmpty();
    void equalDescriptorsAreEqual();
    void agreesWithFindmntAndDf_data();
    void agreesWithFindmntAndDf();
    void followsLinksAndKeepsMissingTail();
    void listsLocalThenNetworkVolumes();
    void localDriveTest_data();
    void localDriveTest();

private:
    static QStringList run(const QString &program, const QStringList &arguments);
};

// Returns the program's output as lines, without empty ones. A missing program, a timeout and a
// non-zero exit code all give an empty list, so callers have to check the size before they index
// into it.
QStringList tst_VolumeInfo::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished() || process.exitCode() != 0)
        return QStringList();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_VolumeInfo::defaultIsEmpty()
{
    const WrenUpdater::VolumeInfo volume;
    QVERIFY(volume.mountPath().isEmpty());
    QVERIFY(volume.fileSystemType().isEmpty());
    QVERIFY(volume.volumeDescriptor().isEmpty());
    QCOMPARE(volume.size(), quint64(0));
    QCOMPARE(volume.availableSize(), quint64(0));

    // An empty path has to give the same empty object as the default constructor and not the
    // volume of the current folder.
    const WrenUpdater::VolumeInfo none = WrenUpdater::VolumeInfo::fromPath(QString());
    QVERIFY(none.mountPath().isEmpty());
    QVERIFY(none.volumeDescriptor().isEmpty());
    QCOMPARE(none.size(), quint64(0));
}

void tst_VolumeInfo::equalDescriptorsAreEqual()
{
    WrenUpdater::VolumeInfo first;
    first.setMountPath(QStringLiteral("/"));
    first.setVolumeDescriptor(QStringLiteral("/dev/sda1 (8:1)"));
    WrenUpdater::VolumeInfo bound = first;
    bound.setMountPath(QStringLiteral("/srv/bound"));
    bound.setSize(42);
    // Mount path and size differ by now, yet the two are equal: only the descriptor decides. One
    // volume mounted in two places therefore counts as one.
    QVERIFY(first == bound);
    bound.setVolumeDescriptor(QStringLiteral("/dev/sda2 (8:2)"));
    QVERIFY(first != bound);
}

void tst_VolumeInfo::agreesWithFindmntAndDf_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("root") << QStringLiteral("/");
    QTest::newRow("temporary folder") << QDir::tempPath();
    QTest::newRow("this test") << QCoreApplication::applicationFilePath();
    QTest::newRow("proc") << QStringLiteral("/proc/self/status");
    QTest::newRow("shared memory") << QStringLiteral("/dev/shm");
}

void tst_VolumeInfo::agreesWithFindmntAndDf()
{
    QFETCH(QString, path);
    // -T finds the mount that holds the path, -n drops the header and -r prints raw columns, for
    // example "/ ext4". Raw output escapes blanks inside a mount path, so splitting at the space
    // gives exactly two fields.
    const QStringList found = run(QStringLiteral("findmnt"), { QStringLiteral("-n"), QStringLiteral("-r"),
        QStringLiteral("-o"), QStringLiteral("TARGET,FSTYPE"), QStringLiteral("-T"), path });
    if (found.isEmpty())
        QSKIP("findmnt knows no mount for this path here");
    const QStringList fields = found.first().split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 2);

    const WrenUpdater::VolumeInfo volume = WrenUpdater::VolumeInfo::fromPath(path);
    QCOMPARE(volume.mountPath(), fields.at(0));
    QCOMPARE(volume.fileSystemType(), fields.at(1));
    // findmnt -T takes the first of stacked mounts; the kernel's device number tells the one in use.
    const QStringList device = run(QStringLiteral("stat"), { QStringLiteral("-L"), QStringLiteral("-c"),
        QStringLiteral("%Hd:%Ld"), path });
    QCOMPARE(device.size(), 1);
    // stat prints the device as major:minor, and the descriptor has to end with it in brackets, as
    // in "/dev/sda1 (8:1)". -L makes stat follow a link to the file it names.
    QVERIFY2(volume.volumeDescriptor().endsWith(QStringLiteral(" (%1)").arg(device.first())),
        qPrintable(volume.volumeDescriptor()));

    // -B1 asks for bytes, the unit of size(). The first line is df's header, so two lines are
    // expected and the second holds the numbers; simplified() removes the padding between its
    // columns.
    const QStringList df = run(QStringLiteral("df"), { QStringLiteral("-B1"), QStringLiteral("--output=size,avail"), path });
    QCOMPARE(df.size(), 2);
    const QStringList sizes = df.at(1).simplified().split(QLatin1Char(' '));
    QCOMPARE(volume.size(), sizes.at(0).toULongLong());
    // Others write to the same disk meanwhile: the free room only roughly agrees.
    const qint64 difference = qint64(volume.availableSize()) - sizes.at(1).toLongLong();
    // 1 << 30 is 1,073,741,824 bytes, or 1 GiB. The subtraction above is done in signed numbers,
    // so less free room than df saw gives a small negative value and not a huge positive one.
    QVERIFY2(qAbs(difference) < (qint64(1) << 30), qPrintable(QString::number(difference)));
}

void tst_VolumeInfo::followsLinksAndKeepsMissingTail()
{
    QTemporaryDir folder;
    // /proc is a mount of its own, apart from the temporary folder. The mount path therefore shows
    // whether the link was followed or the volume of the link itself was taken.
    const QString link = folder.filePath(QStringLiteral("into-proc"));
    QVERIFY(QFile::link(QStringLiteral("/proc"), link));
    QCOMPARE(WrenUpdater::VolumeInfo::fromPath(link + QStringLiteral("/self")).mountPath(), QStringLiteral("/proc"));

    // A target folder that does not exist yet lies on the volume of its nearest existing parent.
    const QString target = link + QStringLiteral("/not/there/yet");
    // Two rules at once: the missing "not/there/yet" is dropped step by step, and the link that
    // remains is resolved to /proc.
    QCOMPARE(WrenUpdater::VolumeInfo::fromPath(target).mountPath(), QStringLiteral("/proc"));
    QCOMPARE(WrenUpdater::VolumeInfo::fromPath(QStringLiteral("/proc/../proc/x")).mountPath(), QStringLiteral("/proc"));
}

void tst_VolumeInfo::listsLocalThenNetworkVolumes()
{
    const QList<WrenUpdater::VolumeInfo> volumes = WrenUpdater::listVolumes();
    const WrenUpdater::VolumeInfo root = WrenUpdater::VolumeInfo::fromPath(QStringLiteral("/"));
    QVERIFY(volumes.contains(root));
    // contains() and indexOf() use operator==, so they find an entry with the same descriptor,
    // whatever its mount path.
    const int rootIndex = volumes.indexOf(root);
    QCOMPARE(volumes.at(rootIndex).size(), root.size());

    const QList<WrenUpdater::VolumeInfo> network = WrenUpdater::listNetworkVolumes();
    // Keeps the index below from becoming negative.
    QVERIFY(volumes.size() >= network.size());
    // Network volumes have to form the tail of the full list in the same order. With 5 volumes of
    // which 2 are network ones, entries 3 and 4 are compared with 0 and 1.
    for (int i = 0; i < network.size(); ++i)
        QCOMPARE(volumes.at(volumes.size() - network.size() + i).mountPath(), network.at(i).mountPath());
    QVERIFY(!network.contains(root));

    const QList<WrenUpdater::VolumeInfo> rootMounts = WrenUpdater::listMountPoints(root.volumeDescriptor());
    QVERIFY(!rootMounts.isEmpty());
    QStringList mountPaths;
    for (const WrenUpdater::VolumeInfo &mount : rootMounts) {
        // listMountPoints() leaves the sizes at 0, so callers that need them have to ask
        // fromPath().
        QCOMPARE(mount.size(), quint64(0));
        mountPaths << mount.mountPath();
    }
    // The root volume may be mounted in several places, so "/" has to be among the paths but need
    // not be the only one.
    QVERIFY(mountPaths.contains(QStringLiteral("/")));
}

void tst_VolumeInfo::localDriveTest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("local");
    QTest::newRow("temporary folder") << QDir::tempPath() << true;
    QTest::newRow("root") << QStringLiteral("/") << true;
    // Unlike fromPath(), which falls back to an existing parent, isOnLocalDrive() says no to a
    // path that does not exist.
    QTest::newRow("missing path on a local volume") << QDir::tempPath() + QStringLiteral("/orlo-no-such-file") << false;
    QTest::newRow("share path") << QStringLiteral("//server/share") << false;
    // Linux opens //tmp as /tmp, but two leading slashes are the form of a share, and the form
    // decides here.
    QTest::newRow("share form of an existing folder") << QStringLiteral("//tmp") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_VolumeInfo::localDriveTest()
{
    QFETCH(QString, path);
    QFETCH(bool, local);
    QCOMPARE(WrenUpdater::isOnLocalDrive(path), local);
}

QTEST_GUILESS_MAIN(tst_VolumeInfo)
#include "tst_volumeinfo.moc"
