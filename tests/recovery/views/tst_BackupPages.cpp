/*
 * Drives the page that inspects a backup file and the page that makes backups and queues a
 * restore, both through widgets found by object name. Input files are built in a temporary
 * directory and go in through the page's check() or the store's inspect(). Both return a task that
 * has to be waited for before the results are compared. The recovery page is never fed directly:
 * it follows its RecoveryStore and the shared settings, so tests change those and then look at the
 * widgets. The expected German texts are compared literally, and changing a label means changing
 * it here too.
 */
#include "../RecoveryFixture.h"
#include "platform/ObservedSettings.h"
#include "recovery/Recovery.h"
#include "recovery/RecoveryStore.h"
#include "recovery/views/BackupCheckView.h"
#include "recovery/views/RecoveryView.h"
#include "support/Await.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace RecoveryFixture;

namespace {

// Ends the whole run on failure, since QVERIFY cannot be used in a function that returns a value.
// The file is closed by the time the caller has the path, so all bytes are on disk for the reader.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("fixture not written");
    return path;
}

// A restorable backup with two warnings: a hidden file and an excluded one.
QByteArray warnedBackup()
{
    // restorable() supplies the two files the pages count; the entry added below appears only as a
    // warning.
    QMap<QString, QByteArray> files = restorable();
    files.insert(QStringLiteral(".notiz"), "x");
    // The name listed under "excluded" has no content in the backup. It leads to the second
    // warning and does not raise the file count.
    return envelope(files,
                    QJsonObject{{QStringLiteral("excluded"), QJsonArray{QStringLiteral("history.sqlite3")}}});
}

// The order matters: the tests compare this list as a whole with the labels in the order they are
// found.
const QStringList warnedTexts{QStringLiteral(".notiz: nicht übernommen (unbekannte oder versteckte Datei)."),
                              QStringLiteral("history.sqlite3: beim Export nicht übernommen.")};

// Collects the texts of the labels that are really on screen. isVisible() is false for every child
// of a window not yet shown, so call page.show() first or the result is empty.
QStringList texts(const QWidget& page, const QString& name)
{
    QStringList result;
    for (const QLabel* label : page.findChildren<QLabel*>(name)) {
        if (label->isVisible())
            result << label->text();
    }
    return result;
}

// A failed QVERIFY in here marks the test as failed but returns only from this helper; the calling
// test runs on.
void saveScreenshot(QWidget& page, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QVERIFY(page.grab().save(folder + QLatin1Char('/') + name));
}

} // namespace

class BackupPagesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so settings written by one, such as the automatic and rotate flags,
    // do not become the starting point of the next.
    void init() { TestSupport::useFreshHome(); }

    // Follows one page through a good file and then a bad one, so that the second check has an old
    // result to clear.
    void checkPageShowsTheInspection()
    {
        QTemporaryDir dir;
        BackupCheckView page;
        page.resize(900, 700);
        // Without this the checks for hidden widgets below would pass whatever the page does,
        // because nothing in an unshown window is visible.
        page.show();
        auto* choose = page.findChild<QPushButton*>(QStringLiteral("backupCheckChoose"));
        auto* message = page.findChild<QLabel*>(QStringLiteral("backupCheckMessage"));
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("backupCheckTable"));
        QVERIFY(choose && message && table);
        QCOMPARE(choose->accessibleName(), QStringLiteral("Sicherungsdatei auswählen …"));
        QVERIFY(!message->isVisible());
        QVERIFY(!table->isVisible());

        // The wait returns once the check has ended, so the comparisons after it need no retry.
        TestSupport::wait(page.check(write(dir, QStringLiteral("gut.json"), warnedBackup())));
        QCOMPARE(message->text(), QStringLiteral("Datei geprüft. Details und Einschränkungen siehe unten."));
        QVERIFY(message->palette().color(QPalette::WindowText) != EnergyPalette::error());
        // Two entries: the hidden file is not one.
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("backupCheckSummary"))
                    ->text()
                    .startsWith(QStringLiteral("Erstellt: 2026-03-01T10:00:00Z · 2 Dateien · ")));
        // The backup holds three entries, but .notiz is listed only among the warnings, which
        // leaves two rows.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("billing-periods.json"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("meter-readings.json"));
        QCOMPARE(texts(page, QStringLiteral("backupCheckWarning")), warnedTexts);
        for (const QLabel* line : page.findChildren<QLabel*>(QStringLiteral("backupCheckWarning")))
            QCOMPARE(line->palette().color(QPalette::WindowText), Style::orange());
        // Limits the height of the warnings, so that a long list cannot push the table off the
        // page.
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("backupCheckWarningsArea"))->maximumHeight() <= 140);
        saveScreenshot(page, QStringLiteral("backup-check.png"));

        // A second check clears the first result before its own ends. Its
        // file is a pipe, so the check waits for the bytes the test sends.
        const QString pipe = dir.filePath(QStringLiteral("unsicher.json"));
        // mkfifo returns 0 on success. Mode 0600 lets the owner read and write, which both ends of
        // the pipe need.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Must not be waited for yet: the check can end only after the sender below has written
        // and closed, so a wait here would hang.
        auto running = page.check(pipe);
        QVERIFY(page.busy());
        QVERIFY(!choose->isEnabled());
        QVERIFY(page.findChild<QProgressBar*>(QStringLiteral("backupCheckProgress"))->isVisible());
        QVERIFY(!table->isVisible());
        QVERIFY(!message->isVisible());
        {
            // The inner block closes the sender before the wait. A pipe's reader sees the end of
            // the data only when the last writer has closed it, so a sender still open would keep
            // the check running forever.
            QFile sender(pipe);
            QVERIFY(sender.open(QIODevice::WriteOnly));
            // The added name climbs out of its folder with "../". The inspection has to fail on
            // that name and repeat it in the message.
            sender.write(envelope(restorable({{QStringLiteral("../x.json"), "{}"}})));
        }
        TestSupport::wait(std::move(running));
        QCOMPARE(message->text(),
                 QStringLiteral("Prüfung fehlgeschlagen: Unsicherer Sicherungspfad: ../x.json"));
        QCOMPARE(message->palette().color(QPalette::WindowText), EnergyPalette::error());
        // A failed check leaves no inspection behind, not even the one from the good file before
        // it.
        QVERIFY(!page.inspection());
        QVERIFY(!table->isVisible());
        QVERIFY(choose->isEnabled());
    }

    // Tests both sides of the size limit with one file that grows by a single byte.
    void checkPageRefusesFilesAbove100MB()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gross.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any content. The file is then full of zero bytes, which
        // is not JSON, so a failure is expected even at the allowed size.
        QVERIFY(file.resize(BackupCheckView::maximumBytes));
        file.close();
        BackupCheckView page;
        // Exactly the limit is read and inspected: the inspection's own error.
        TestSupport::wait(page.check(path));
        // The prefix shows that the check failed; the missing "100 MB" shows that the size was not
        // the reason.
        QVERIFY(page.message().startsWith(QStringLiteral("Prüfung fehlgeschlagen: ")));
        QVERIFY(!page.message().contains(QStringLiteral("100 MB")));
        // QFile can resize a closed file by its name, so it need not be opened again.
        QVERIFY(file.resize(BackupCheckView::maximumBytes + 1));
        TestSupport::wait(page.check(path));
        QCOMPARE(page.message(), QStringLiteral("Prüfung fehlgeschlagen: Datei größer als 100 MB."));
    }

    // A pipe is read as it comes, but a file without an end is not read at all.
    void checkPageRefusesALinkToDevZero()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("null.json"));
        // The name ends in .json like any other backup, so the page has to judge by what the link
        // leads to. Reading the target would never reach an end.
        QVERIFY(TestSupport::makeSpecialFile(TestSupport::SpecialFile::LinkToZero, path));
        BackupCheckView page;
        TestSupport::wait(page.check(path));
        QCOMPARE(page.message(),
                 QStringLiteral("Prüfung fehlgeschlagen: „%1“ konnte nicht gelesen werden: Sie ist "
                                "keine gewöhnliche Datei.")
                     .arg(path));
    }

    void checkPageCancelChangesNothing()
    {
        BackupCheckView page;
        page.show();
        // The click has to return while the dialog is open. A dialog run with exec() would block
        // here, and the lines below would never get to reject it.
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("backupCheckChoose")), Qt::LeftButton);
        auto* dialog = page.findChild<QFileDialog*>(QStringLiteral("backupCheckDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("JSON-Dateien (*.json)")});
        dialog->reject();
        QVERIFY(page.message().isEmpty());
        QVERIFY(!page.busy());
    }

    // Checks a page with no stored settings first, then changes settings from both sides: through
    // the controls and directly in the shared store.
    void recoveryPageDefaults()
    {
        QTemporaryDir dir;
        RecoveryStore store({}, dir.filePath(QStringLiteral("Enlumo")));
        RecoveryView page(store);
        page.show();
        auto* interval = page.findChild<QComboBox*>(QStringLiteral("recoveryInterval"));
        QCOMPARE(interval->currentText(), QStringLiteral("Täglich"));
        QStringList choices;
        for (int i = 0; i < interval->count(); ++i)
            choices << interval->itemText(i);
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // braced list at its commas into several macro arguments.
        QCOMPARE(choices, (QStringList{QStringLiteral("Stündlich"), QStringLiteral("Täglich"),
                                       QStringLiteral("Wöchentlich")}));
        QVERIFY(!page.findChild<QCheckBox*>(QStringLiteral("recoveryAutomatic"))->isChecked());
        QVERIFY(!page.findChild<QCheckBox*>(QStringLiteral("recoveryRotate"))->isChecked());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("recoveryLastSuccess"))->text(),
                 QStringLiteral("Noch keine erfolgreiche externe Sicherung dokumentiert."));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("recoveryFolder"))->text(),
                 QStringLiteral("Kein externes Ziel gewählt"));
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("recoveryConfirmation"))->isVisible());

        // Without a folder the backup does nothing.
        auto* now = page.findChild<QPushButton*>(QStringLiteral("recoveryBackupNow"));
        // The button is enabled even without a folder, so the click really reaches the store,
        // which must end without a message.
        QVERIFY(now->isEnabled());
        QTest::mouseClick(now, Qt::LeftButton);
        QTRY_VERIFY(!store.busy());
        QVERIFY(store.message().isEmpty());

        // The controls write their settings; the store's writes redraw the page.
        page.findChild<QCheckBox*>(QStringLiteral("recoveryAutomatic"))->click();
        // The fallback is false, so reading true proves that the click stored a value.
        QCOMPARE(ObservedSettings::shared().flag(RecoveryStore::automaticKey, false), true);
        page.findChild<QCheckBox*>(QStringLiteral("recoveryRotate"))->click();
        QCOMPARE(ObservedSettings::shared().flag(RecoveryStore::rotateKey, false), true);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user.
        // The test therefore emits it by hand to stand in for one.
        interval->setCurrentIndex(2);
        emit interval->activated(2);
        // Index 2 is "Wöchentlich", and the interval is stored in hours: 7 × 24 = 168.
        QCOMPARE(ObservedSettings::shared().value(RecoveryStore::intervalKey).toInt(), 168);
        // The time is stored as seconds since the epoch in a double. 09:05 UTC must appear as
        // 10:05, since the page shows a local time one hour ahead of UTC on that day.
        ObservedSettings::shared().setValue(
            RecoveryStore::lastSuccessKey,
            double(QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC).toSecsSinceEpoch()));
        QTRY_COMPARE(page.findChild<QLabel*>(QStringLiteral("recoveryLastSuccess"))->text(),
                     QStringLiteral("Letzte geprüfte externe Sicherung: 01.03.2026, 10:05"));
        // The folder picker stays available while a backup runs.
        QVERIFY(page.findChild<QPushButton*>(QStringLiteral("recoveryChooseFolder"))->isEnabled());
    }

    // Walks through a whole restore: inspect, confirm, queue, and then a second file that cannot
    // be read as a backup.
    void recoveryPageConfirmationRules()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Enlumo"));
        QVERIFY(QDir().mkpath(root));
        RecoveryStore store({}, root);
        RecoveryView page(store);
        page.resize(900, 1000);
        page.show();
        // The file goes to the store and not to the page, so the block below appears only if the
        // page follows the store.
        TestSupport::wait(store.inspect(write(dir, QStringLiteral("sicherung.json"), warnedBackup())));
        auto* block = page.findChild<QWidget*>(QStringLiteral("recoveryConfirmation"));
        QVERIFY(block->isVisible());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("recoveryCreated"))->text(),
                 QStringLiteral("Sicherung vom 2026-03-01T10:00:00Z · 2 Dateien"));
        QCOMPARE(texts(page, QStringLiteral("recoveryWarning")), warnedTexts);

        auto* confirmed = page.findChild<QCheckBox*>(QStringLiteral("recoveryConfirmed"));
        auto* word = page.findChild<QLineEdit*>(QStringLiteral("recoveryConfirmationWord"));
        auto* queue = page.findChild<QPushButton*>(QStringLiteral("recoveryQueue"));
        QCOMPARE(word->placeholderText(), QStringLiteral("Zur Bestätigung WIEDERHERSTELLEN eingeben"));
        // Queueing needs both the tick and the exact word. The steps below add them one at a time,
        // and the button has to stay off until both are there.
        QVERIFY(!queue->isEnabled());
        confirmed->click();
        QVERIFY(store.confirmed());
        QTest::keyClicks(word, QStringLiteral("wiederherstellen"));
        // The store keeps the word as typed, in lower case; it is the comparison that rejects it.
        QCOMPARE(store.confirmation(), QStringLiteral("wiederherstellen"));
        QVERIFY(!queue->isEnabled());
        // setText() replaces the earlier word. The trailing space must still block the button, so
        // the input is not trimmed before it is compared.
        word->setText(QStringLiteral("WIEDERHERSTELLEN "));
        QVERIFY(!queue->isEnabled());
        word->setText(QStringLiteral("WIEDERHERSTELLEN"));
        QVERIFY(queue->isEnabled());
        saveScreenshot(page, QStringLiteral("recovery.png"));

        QTest::mouseClick(queue, Qt::LeftButton);
        QTRY_VERIFY(!store.busy());
        // Prints the store's message on failure, which tells why the restore was not queued.
        QVERIFY2(store.message().startsWith(QStringLiteral("Wiederherstellung vorgemerkt.")),
                 qPrintable(store.message()));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("recoveryMessage"))->text(), store.message());
        // The message alone would not prove anything was queued; the pending entry under the root
        // does.
        QVERIFY(QFile::exists(Recovery::pending(root)));
        // The block stays; the toggle is off and the bytes are given up.
        QVERIFY(block->isVisible());
        // A queued restore uses up its confirmation, so a second click cannot queue it again.
        QVERIFY(!confirmed->isChecked());
        QVERIFY(!queue->isEnabled());

        // A new file shrinks the block back until its inspection ends.
        // Looked at while the store says busy: so small a file may be read
        // before inspect() even returns.
        bool blockWhileBusy = true, progressWhileBusy = false, chooseWhileBusy = true;
        // The three flags start as the opposite of what is expected. If no signal arrives while
        // the store is busy, they keep those values and the checks below fail.
        const auto watch = connect(&store, &RecoveryStore::changed, &page, [&] {
            // The signal that reports the end is ignored, so the flags keep what was seen last
            // while busy.
            if (!store.busy())
                return;
            blockWhileBusy = block->isVisible();
            progressWhileBusy =
                page.findChild<QProgressBar*>(QStringLiteral("recoveryProgress"))->isVisible();
            chooseWhileBusy = page.findChild<QPushButton*>(QStringLiteral("recoveryChooseFile"))->isEnabled();
        });
        auto next = store.inspect(write(dir, QStringLiteral("kaputt.json"), "{"));
        TestSupport::wait(std::move(next));
        // The lambda refers to local flags that are destroyed before the store and the page, so it
        // must not outlive its use.
        disconnect(watch);
        QVERIFY(!blockWhileBusy);
        QVERIFY(progressWhileBusy);
        QVERIFY(!chooseWhileBusy);
        // Hidden while busy and still hidden now: a failed inspection leaves nothing to confirm.
        QVERIFY(!block->isVisible());
        QVERIFY(!store.message().isEmpty());
    }
};

// Registers the class with the test runner. The .moc include after it is needed because a class
// with Q_OBJECT is defined in this .cpp.
ENLUMO_TEST(BackupPagesTest)
#include "tst_BackupPages.moc"
