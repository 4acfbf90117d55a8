/*
 * Drives the ProgressCoordinator singleton with small signal senders and compares the percentage
 * it computes. Most cases are rows of short text steps, which scenarios() interprets one by one:
 * it creates, re-registers or destroys senders, emits their fractions and checks the total in
 * between. The remaining tests cover what text steps cannot express: calls from senders that were
 * not registered, progress queued from another thread, label and detail texts, and a full reset.
 * All of them share the one coordinator, so init() has to reset it before each test.
 */
#include "progresscoordinator.h"

#include <QtTest>

#include <map>
#include <memory>
#include <new>

using Vireo::ProgressCoordinator;

namespace {

// Stands in for an operation that reports progress. The signal's signature has to match the
// SIGNAL(progressChanged(double)) text used at registration, as that form is looked up by name at
// run time.
class Reporter : public QObject
{
    Q_OBJECT
signals:
    void progressChanged(double fraction);
};

// Each named part lives in storage of its own, so that a part can die and a
// new one can be made at the very same address.
struct PartSlot
{
    // Raw bytes do not have the alignment of a QObject by themselves; placement new needs it.
    alignas(Reporter) unsigned char storage[sizeof(Reporter)];
    // True exactly while a constructed Reporter sits in storage. Whoever constructs or destroys
    // the part has to update it, or the destructor below would run on a dead object or miss a live
    // one.
    bool alive = false;
    Reporter *part() { return reinterpret_cast<Reporter *>(storage); }
    // The compiler sees a byte array alone and destroys nothing in it, so the part's destructor is
    // called by hand. After a "kill" step alive is false and it is not called twice.
    ~PartSlot()
    {
        if (alive)
            part()->~Reporter();
    }
};

// Takes "1/3" as well as "0.25". The division is done in floating point without a check on purpose
// of the rows: "0/0" gives NaN and "1/0" infinity, the shares the coordinator has to refuse.
double parseShare(const QString &text)
{
    const QStringList fraction = text.split(QLatin1Char('/'));
    if (fraction.size() == 2)
        return fraction.at(0).toDouble() / fraction.at(1).toDouble();
    return text.toDouble();
}

} // namespace

class tst_ProgressCoordinator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void scenarios_data();
    void scenarios();
    void callWithoutSignalIsRefused();
    void queuedProgressOfDestroyedSender();
    void labelAndDetailTexts();
    void resetClearsEverything();
    void instanceIsParentedToTheApplication();
};

void tst_ProgressCoordinator::init()
{
    // QtTest calls init() before every row of a data-driven test too, so no row sees the points or
    // the undo mode of the one before.
    ProgressCoordinator::instance()->reset();
}

// Steps: "register <part> <share>", "<part> <fraction>", "reserve <points>",
// "manual <points>", "undo", "kill <part>" (the part dies; a later register
// makes a new part at its address), "expect <percentage>".
void tst_ProgressCoordinator::scenarios_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("one part, completed twice")
        << QStringList{ "register a 1", "a 0.25", "expect 25", "a 0.5", "expect 50", "a 1", "expect 100",
                        "a 1", "expect 100" };
    // A third is 33.33 points, shown as 33. Half of b adds another 33.33, and the sum 66.67 shows
    // as 67; rounding each part before adding would give 66.
    QTest::newRow("thirds round to the nearest point")
        << QStringList{ "register a 1/3", "register b 2/3", "a 1", "expect 33", "b 0.5", "expect 67" };
    // One reserved point leaves 99 for the parts, so a finished part stops there until the point
    // is added by hand.
    QTest::newRow("reserved point held back until added by hand")
        << QStringList{ "reserve 1", "register a 1", "a 1", "expect 99", "manual 1", "expect 100" };
    QTest::newRow("manual points are capped at 100")
        << QStringList{ "register a 1", "a 0.98", "expect 98", "manual 5", "expect 100" };
    // 20 manual points leave 80 for the parts: half of them gives 20 + 40 = 60, all of them 100.
    QTest::newRow("manual points shrink what parts can give")
        << QStringList{ "manual 20", "expect 20", "register a 1", "a 0.5", "expect 60", "a 1", "expect 100" };
    QTest::newRow("repeated completion does not count twice")
        << QStringList{ "register a 1/2", "register b 1/2", "a 1", "expect 50", "a 1", "expect 50", "b 0.5",
                        "expect 75", "b 1", "expect 100" };
    // A fraction of 0 is ignored like 1.2 and -0.1: it does not take the part back to 0.
    QTest::newRow("fractions out of range and zero are ignored")
        << QStringList{ "register a 1", "a 0.5", "expect 50", "a 1.2", "expect 50", "a -0.1", "expect 50",
                        "a 0", "expect 50" };
    // As a part reports done / total with a total of 0: the run's progress must survive it.
    QTest::newRow("a fraction that is no number is ignored")
        << QStringList{ "register a 1/2", "register b 1/2", "a 0.5", "expect 25", "a nan", "expect 25",
                        "b 1", "expect 75", "a 1", "expect 100" };
    // 62.4 points show as 62, and undo starts from there: half of the undo work leaves 31, all of
    // it 0.
    QTest::newRow("undo counts down from the rounded start")
        << QStringList{ "register a 1", "a 0.624", "expect 62", "undo", "expect 62", "register u 1", "u 0.5",
                        "expect 31", "u 1", "expect 0" };
    // Undo shares are parts of the 80 points reached, not of 100: u takes 40 of them, half of v
    // another 20.
    QTest::newRow("undo with two parts")
        << QStringList{ "register a 1", "a 0.8", "undo", "register u 1/2", "register v 1/2", "u 1",
                        "expect 40", "v 0.5", "expect 20", "v 1", "expect 0" };
    QTest::newRow("undo disconnects the parts of the run")
        << QStringList{ "register a 1", "a 0.5", "undo", "a 1", "expect 50" };
    // A share of 2 would take 100 points from the 50 there are; the result stops at 0.
    QTest::newRow("undo never goes below zero")
        << QStringList{ "register a 1", "a 0.5", "undo", "register u 2", "u 1", "expect 0" };
    // 0.75 of a double share would be 150 points.
    QTest::newRow("a share above the whole is clamped at 100")
        << QStringList{ "register a 2", "a 0.75", "expect 100" };
    // A share from 0/0, n/0 or a negative count: refused, the bar neither
    // freezes nor fills.
    QTest::newRow("a share that is no number is refused")
        << QStringList{ "register a 0/0", "register b 1/2", "a 0.5", "expect 0", "b 1", "expect 50" };
    QTest::newRow("an infinite share is refused")
        << QStringList{ "register a 1/0", "register b 1/2", "a 0.5", "expect 0", "b 1", "expect 50" };
    QTest::newRow("a negative share is refused")
        << QStringList{ "register a -1/2", "register b 1/2", "a 1", "expect 0", "b 1", "expect 50" };
    // The refused registration leaves the share of 1/2 and the connection in place, so finishing
    // the part gives 50.
    QTest::newRow("a refused share keeps the earlier one")
        << QStringList{ "register a 1/2", "a 0.5", "expect 25", "register a 0/0", "a 1", "expect 50" };
    // The new share replaces the old one: half of the whole is 50, not 50 on top of the earlier
    // 25.
    QTest::newRow("a re-registered part keeps its progress")
        << QStringList{ "register a 1/2", "a 0.5", "expect 25", "register a 1", "a 0.5", "expect 50" };
    QTest::newRow("sender destroyed mid-run keeps its points")
        << QStringList{ "register a 1/2", "register b 1/2", "a 0.5", "expect 25", "kill a", "b 1", "expect 75" };
    // The dead part's 25 points stay, and the new part at the same address counts from zero: 25 +
    // 25 = 50, then 25 + 50 = 75. Taking it for the old part would give 25 at the first check. The
    // last step would reach 125 and is capped at 100.
    QTest::newRow("new part at a dead part's address")
        << QStringList{ "register a 1/2", "register b 1/2", "a 0.5", "expect 25", "kill a", "register a 1/2",
                        "a 0.5", "expect 50", "a 1", "expect 75", "b 1", "expect 100" };
}

void tst_ProgressCoordinator::scenarios()
{
    QFETCH(QStringList, steps);
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    // Held by pointer and never erased, so a name keeps its storage address for the whole row. The
    // slots go when the function returns, also after a failed check, which destroys the parts that
    // are still alive.
    std::map<QString, std::unique_ptr<PartSlot>> parts;
    // Makes an empty slot when a name first appears; the part itself is constructed by "register".
    auto partNamed = [&parts](const QString &name) -> PartSlot & {
        std::unique_ptr<PartSlot> &slot = parts[name];
        if (!slot)
            slot.reset(new PartSlot);
        return *slot;
    };

    for (const QString &step : qAsConst(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString &verb = words.at(0);
        if (verb == QLatin1String("register")) {
            PartSlot &slot = partNamed(words.at(1));
            // A living part is registered again as it is; after a "kill" a new one is built in the
            // same bytes.
            if (!slot.alive) {
                new (slot.storage) Reporter;
                slot.alive = true;
            }
            coordinator->registerPartProgress(slot.part(), SIGNAL(progressChanged(double)), parseShare(words.at(2)));
        } else if (verb == QLatin1String("reserve")) {
            coordinator->addReservePercentagePoints(words.at(1).toInt());
        } else if (verb == QLatin1String("manual")) {
            coordinator->addManualPercentagePoints(words.at(1).toInt());
        } else if (verb == QLatin1String("undo")) {
            coordinator->setUndoMode();
        } else if (verb == QLatin1String("kill")) {
            PartSlot &slot = partNamed(words.at(1));
            // Ends the object but keeps its memory, so that the address can be used again.
            slot.part()->~Reporter();
            slot.alive = false;
        } else if (verb == QLatin1String("expect")) {
            // The message names the failing step and the whole row, since one row holds several
            // expectations.
            QVERIFY2(coordinator->progressInPercentage() == words.at(1).toInt(),
                     qPrintable(QStringLiteral("after \"%1\" of %2: %3").arg(step).arg(steps.join(QLatin1String(", ")))
                                .arg(coordinator->progressInPercentage())));
        } else {
            // Any other first word is a part's name, so a part must not be called like one of the
            // verbs. Emitting from a part that is not alive would be undefined behaviour, hence
            // the check.
            PartSlot &slot = partNamed(verb);
            QVERIFY(slot.alive);
            emit slot.part()->progressChanged(words.at(1).toDouble());
        }
    }
}

// Three ways to be refused: a plain call that has no sender, a sender connected past the
// registration, and a registered sender with a fraction above 1. Each ignoreMessage() covers a
// single warning and fails the test if that warning does not come, so it is repeated before every
// call.
void tst_ProgressCoordinator::callWithoutSignalIsRefused()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^It seems that this sender was not registered in the right way:")));
    coordinator->partProgressChanged(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 0);

    Reporter stranger;
    connect(&stranger, &Reporter::progressChanged, coordinator, &ProgressCoordinator::partProgressChanged);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^It seems that this sender was not registered in the right way:")));
    emit stranger.progressChanged(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 0);

    Reporter part;
    coordinator->registerPartProgress(&part, SIGNAL(progressChanged(double)), 1);
    QTest::ignoreMessage(QtWarningMsg, "The fraction is outside from possible value: \"1.2\"");
    emit part.progressChanged(1.2);
    QCOMPARE(coordinator->progressInPercentage(), 0);
}

// Operations report from worker threads; their progress arrives queued, and
// the operation may be gone by then.
void tst_ProgressCoordinator::queuedProgressOfDestroyedSender()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    // On the heap, as it has to be gone before its queued progress is delivered.
    auto *first = new Reporter;
    Reporter second;
    coordinator->registerPartProgress(first, SIGNAL(progressChanged(double)), 0.5);
    coordinator->registerPartProgress(&second, SIGNAL(progressChanged(double)), 0.5);

    // The signal is emitted in a thread other than the coordinator's, so both calls are queued for
    // the main thread.
    std::unique_ptr<QThread> worker(QThread::create([first] {
        emit first->progressChanged(0.5);
        emit first->progressChanged(1.0);
    }));
    worker->start();
    // Waiting first makes sure both emissions are over before the sender is deleted.
    QVERIFY(worker->wait(5000));
    delete first;
    // Still 0, because no event has been processed yet.
    QCOMPARE(coordinator->progressInPercentage(), 0);

    QCoreApplication::processEvents();
    // Both queued fractions arrive after the sender's death. The part ends at its full share of
    // 50, not at 25 + 50 = 75, so they have to be taken as reports of one and the same part.
    QCOMPARE(coordinator->progressInPercentage(), 50);
    emit second.progressChanged(0.5);
    QCOMPARE(coordinator->progressInPercentage(), 75);
}

void tst_ProgressCoordinator::labelAndDetailTexts()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    QSignalSpy details(coordinator, &ProgressCoordinator::detailTextChanged);
    QSignalSpy status(coordinator, &ProgressCoordinator::downloadStatusChanged);

    // The detail text passes unchanged, while the label loses its line breaks: nothing is put in
    // their place, hence "Downloadingarchive".
    coordinator->emitLabelAndDetailTextChanged(QStringLiteral("Downloading\narchive\n"));
    QCOMPARE(details.count(), 1);
    QCOMPARE(details.at(0).at(0).toString(), QStringLiteral("Downloading\narchive\n"));
    QCOMPARE(coordinator->labelText(), QStringLiteral("Downloadingarchive"));

    coordinator->emitDetailTextChanged(QStringLiteral("line"));
    QCOMPARE(details.count(), 2);
    QCOMPARE(coordinator->labelText(), QStringLiteral("Downloadingarchive"));

    // Setting the label alone must not emit a detail text, so the count stays at 2.
    coordinator->setLabelText(QStringLiteral("Installing"));
    QCOMPARE(coordinator->labelText(), QStringLiteral("Installing"));
    QCOMPARE(details.count(), 2);

    coordinator->emitDownloadStatus(QStringLiteral("All downloads finished."));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("All downloads finished."));
}

void tst_ProgressCoordinator::resetClearsEverything()
{
    ProgressCoordinator *coordinator = ProgressCoordinator::instance();
    Reporter part;
    // Everything a reset has to undo is set first: a share, a reserve, points, a label and undo
    // mode.
    coordinator->registerPartProgress(&part, SIGNAL(progressChanged(double)), 1);
    coordinator->addReservePercentagePoints(10);
    emit part.progressChanged(0.5);
    coordinator->setLabelText(QStringLiteral("Installing"));
    coordinator->setUndoMode();

    QSignalSpy resetNeeded(coordinator, &ProgressCoordinator::detailTextResetNeeded);
    coordinator->reset();
    QCOMPARE(resetNeeded.count(), 1);
    QCOMPARE(coordinator->progressInPercentage(), 0);
    QVERIFY(coordinator->labelText().isEmpty());

    // Normal mode again, without the reserve, and the old part is disconnected.
    emit part.progressChanged(0.7);
    // A connection left over from before the reset would show up here.
    QCOMPARE(coordinator->progressInPercentage(), 0);
    coordinator->registerPartProgress(&part, SIGNAL(progressChanged(double)), 1);
    emit part.progressChanged(0.7);
    // 0.7 of the full 100 points; with the reserve of 10 still in force it would be 63.
    QCOMPARE(coordinator->progressInPercentage(), 70);
}

void tst_ProgressCoordinator::instanceIsParentedToTheApplication()
{
    QCOMPARE(ProgressCoordinator::instance(), ProgressCoordinator::instance());
    QCOMPARE(ProgressCoordinator::instance()->parent(), QCoreApplication::instance());
}

// Creates a QCoreApplication without a GUI, which the parent check and the event processing above
// both need.
QTEST_GUILESS_MAIN(tst_ProgressCoordinator)
#include "tst_progresscoordinator.moc"
