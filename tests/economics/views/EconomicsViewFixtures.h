/*
 * Helpers for tests of the economics views: a loaded investment store over fresh files, and
 * functions that type into fields, read labels and save pictures. StoreFixture writes its files
 * first and loads the store in its constructor, so a view can be built on it straight away.
 */
#pragma once

#include "economics/PVInvestmentStore.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace EconomicsViews {

// QVERIFY records a failure and returns from this function only; the calling code carries on.
inline void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The investment store over a fresh data folder, loaded from a start-data
// folder that holds the shipped references the test asks for.
struct StoreFixture
{
    QString home = TestSupport::useFreshHome();
    QString data = home + "/data";
    QString start = home + "/Startdaten";
    std::unique_ptr<PVInvestmentStore> store;

    // The historical reference is written in every case, the annual one only on request. Personal
    // cards go to the data folder and not to the start data, as one JSON array in the order given.
    explicit StoreFixture(bool annual = true, const QList<PVPersonalTariff>& cards = {})
    {
        QDir().mkpath(data);
        put(start + "/" + PVInvestmentStore::historicalFile,
            resource(":/Startdaten/" + PVInvestmentStore::historicalFile));
        if (annual)
            put(start + "/" + PVInvestmentStore::annualFile,
                resource(":/Startdaten/" + PVInvestmentStore::annualFile));
        if (!cards.isEmpty()) {
            QJsonArray array;
            for (const PVPersonalTariff& card : cards)
                array.append(card.toJson());
            put(data + "/" + PVInvestmentStore::personalFile, QJsonDocument(array).toJson());
        }
        // Built and loaded after all files are in place, since load() is what reads them.
        store = std::make_unique<PVInvestmentStore>(data, start);
        TestSupport::wait(store->load());
    }
};

// Replaces the field's text as a user would, one key at a time.
inline void type(QLineEdit* field, const QString& text)
{
    QVERIFY(field);
    // With the whole text selected, the first key replaces the old content. An empty text would
    // send no key and leave the field as it was, hence the Backspace.
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

// A missing label gives "<no name>" with the name asked for, so a failed comparison tells which
// label was absent, and nothing null is dereferenced.
inline QString text(const QWidget* root, const QString& name)
{
    const auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// Saves the picture in a folder next to the test program. The name needs a suffix such as .png,
// because Qt picks the image format from it.
inline void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    widget.show();
    // Lets the events caused by show(), such as layout, run before the widget is grabbed.
    QCoreApplication::processEvents();
    QVERIFY(widget.grab().save(folder + QLatin1Char('/') + name));
}

} // namespace EconomicsViews
