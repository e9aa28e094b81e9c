/*
 * Drives the source form by widget object name and checks both what it displays and what it sends.
 * The first test class stays with the form: which rows a kind shows, when saving is enabled, how a
 * source is loaded and reset, how a device list is split. The second presses the save button,
 * waits for the PUT on /v1/sources and decodes its body to see what was filled in, left out or
 * kept. Both build a new store before each test, and each editor is a local that refers to that
 * store, so it is gone before the store is replaced.
 */
#include "CollectorViewFixture.h"
#include "FakeCollector.h"
#include "sources/collector/CollectorStatus.h"
#include "sources/collector/CollectorStore.h"
#include "sources/collector/views/CollectorSourceEditor.h"
#include "support/NetnsAddresses.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>

using CollectorFixture::child;

namespace {

// The store's exact message after a successful save. sent() compares against it, so rewording the
// message fails each test that saves.
const QString saved = QStringLiteral("Pi-Quellen gespeichert. Änderungen gelten ab dem nächsten Abruf.");

// Every field the form can show, by object name.
const QStringList optionalFields{
    "collectorSourceHost",      "collectorSourceURL",         "collectorSourceFeed",
    "collectorSourceUsername",  "collectorSourcePassword",    "collectorSourceDevices",
    "collectorSourceToken",     "collectorSourceFingerprint", "collectorSourceTLSName",
    "collectorSourceWattsPath", "collectorSourceTimePath",    "collectorSourceScale",
    "collectorSourceMatterNote"};

// The names come back in the order of optionalFields, not in the order of the layout.
QStringList shownFields(const CollectorSourceEditor& editor)
{
    // The editor is not shown in these tests, so isVisible() would be false for each field.
    // isVisibleTo(form) asks whether the field would appear once the form does, which also works
    // while the form is collapsed.
    const QWidget* form = child<QWidget>(&editor, "collectorEditorForm");
    QStringList shown;
    for (const QString& name : optionalFields) {
        if (child<QWidget>(&editor, name)->isVisibleTo(form))
            shown.append(name);
    }
    return shown;
}

// Picks a kind as a user would. setCurrentIndex() does not emit activated, so it is emitted by
// hand; when the kind is already the current one, it is the only signal there is. A failed QVERIFY
// leaves this helper but not the calling test.
void choose(CollectorSourceEditor& editor, const QString& kind)
{
    auto* picker = child<QComboBox>(&editor, "collectorSourceKind");
    const int index = picker->findData(kind);
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

// Sends key events, so the line edit reports textEdited as for a user; setText() would not. The
// text goes in at the cursor and does not replace what is there.
void type(CollectorSourceEditor& editor, const QString& field, const QString& text)
{
    QTest::keyClicks(child<QLineEdit>(&editor, field), text);
}

// One Backspace removes the whole selection, whatever its length. The field then counts as edited
// to empty, which the save tests tell apart from a field nobody touched.
void empty(CollectorSourceEditor& editor, const QString& field)
{
    auto* edit = child<QLineEdit>(&editor, field);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
}

} // namespace

// The form itself, over a store that is never connected: nothing is sent.
class CollectorSourceEditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CollectorStore> m_store;

private slots:
    // Runs before each test function and each data row, so no row sees the configuration or files
    // of another.
    void init()
    {
        m_store = std::make_unique<CollectorStore>(TestSupport::useFreshHome() + QStringLiteral("/data"),
                                                   QString());
    }

    // Each expected list has to keep the order of optionalFields, since comparing lists is
    // sensitive to order.
    void rowsFollowTheKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("shelly") << "shelly"
                                << QStringList{"collectorSourceHost", "collectorSourceUsername",
                                               "collectorSourcePassword"};
        QTest::newRow("tapo") << "tapo"
                              << QStringList{"collectorSourceHost", "collectorSourceUsername",
                                             "collectorSourcePassword"};
        QTest::newRow("tuya") << "tuya"
                              << QStringList{"collectorSourceUsername", "collectorSourcePassword",
                                             "collectorSourceDevices"};
        QTest::newRow("dirigera") << "dirigera"
                                  << QStringList{"collectorSourceHost", "collectorSourceToken",
                                                 "collectorSourceFingerprint"};
        QTest::newRow("matter") << "matter" << QStringList{"collectorSourceURL", "collectorSourceMatterNote"};
        QTest::newRow("feed") << "feed"
                              << QStringList{"collectorSourceURL", "collectorSourceFeed",
                                             "collectorSourceFingerprint", "collectorSourceTLSName"};
        QTest::newRow("json") << "json"
                              << QStringList{"collectorSourceURL",         "collectorSourceToken",
                                             "collectorSourceFingerprint", "collectorSourceWattsPath",
                                             "collectorSourceTimePath",    "collectorSourceScale"};
    }
    void rowsFollowTheKind()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, shown);
        CollectorSourceEditor editor(*m_store);
        choose(editor, kind);
        QCOMPARE(editor.editing().kind, kind);
        QCOMPARE(shownFields(editor), shown);

        // The two login fields are shared between kinds, and only Tuya relabels them. The texts
        // are checked for kinds that hide the fields too, because isVisibleTo() plays no part in
        // reading a placeholder.
        const bool tuya = kind == QLatin1String("tuya");
        QCOMPARE(child<QLineEdit>(&editor, "collectorSourceUsername")->placeholderText(),
                 tuya ? QStringLiteral("Tuya-Client-ID")
                      : QStringLiteral("Benutzername (Shelly Gen2: admin)"));
        QCOMPARE(child<QLineEdit>(&editor, "collectorSourcePassword")->placeholderText(),
                 tuya ? QStringLiteral("Tuya-Client-Secret")
                      : QStringLiteral("Passwort (leer: vorhandenes behalten)"));
    }

    void startsAsANewShellySource()
    {
        CollectorSourceEditor editor(*m_store);
        QVERIFY(!editor.expanded());
        // isHidden() is true only for a widget that is hidden itself. isVisible() would prove
        // nothing here, since the editor around the form is not shown either.
        QVERIFY(child<QWidget>(&editor, "collectorEditorForm")->isHidden());
        const CollectorSource& source = editor.editing();
        QCOMPARE(source.kind, QStringLiteral("shelly"));
        QCOMPARE(source.interval, 60);
        // The optional fields must hold no value at all, not an empty one. The form displays a
        // scale of 1 further down while the source has none, so a displayed default is not part of
        // the source.
        QVERIFY(source.enabled && !source.host && !source.username && !source.password && !source.scale);
        QVERIFY(CollectorStatus::isUUID(source.id));
        // Comparing the id with its own upper-case form rules out lower-case hex digits.
        QCOMPARE(source.id, source.id.toUpper());
        QVERIFY(child<QCheckBox>(&editor, "collectorSourceEnabled")->isChecked());
        QCOMPARE(child<QSpinBox>(&editor, "collectorSourceInterval")->value(), 60);
        QCOMPARE(child<QComboBox>(&editor, "collectorSourceFeed")->currentText(),
                 QStringLiteral("Fronius Haus"));
        QCOMPARE(child<QLineEdit>(&editor, "collectorSourceScale")->text(), QStringLiteral("1"));
    }

    void saveNeedsANameAndAConnectedCollector()
    {
        CollectorSourceEditor editor(*m_store);
        auto* save = child<QPushButton>(&editor, "collectorSourceSave");
        type(editor, "collectorSourceName", "Werkstatt");
        QVERIFY(!save->isEnabled()); // not connected

        // Enabling the configuration is enough to count as connected here. The editor already
        // exists, so its button has to follow the change in the store and not just the state at
        // construction.
        CollectorConfiguration configuration = m_store->configuration();
        configuration.enabled = true;
        m_store->setConfiguration(configuration);
        QVERIFY(save->isEnabled());
        empty(editor, "collectorSourceName");
        QVERIFY(!save->isEnabled());
        // Two blanks count as a name: the button depends on the text being non-empty, without
        // trimming.
        type(editor, "collectorSourceName", "  ");
        QVERIFY(save->isEnabled());
        QVERIFY(child<QPushButton>(&editor, "collectorSourceReset")->isEnabled());
    }

    void loadsASourceAndResets()
    {
        CollectorSourceEditor editor(*m_store);
        CollectorSource tuya;
        tuya.kind = QStringLiteral("tuya");
        tuya.name = QStringLiteral("Steckdosen");
        tuya.username = QStringLiteral("client");
        tuya.devices = QStringList{QStringLiteral("a1"), QStringLiteral("b2")};
        tuya.interval = 300;
        tuya.enabled = false;
        editor.load(tuya);
        // Compares the whole source, so loading must not alter a value, even one whose row the
        // kind hides.
        QCOMPARE(editor.editing(), tuya);
        QCOMPARE(editor.deviceIDs(), QStringLiteral("a1, b2"));
        QCOMPARE(child<QLineEdit>(&editor, "collectorSourceDevices")->text(), QStringLiteral("a1, b2"));
        QCOMPARE(child<QLineEdit>(&editor, "collectorSourceUsername")->text(), QStringLiteral("client"));
        QCOMPARE(child<QComboBox>(&editor, "collectorSourceKind")->currentText(),
                 QStringLiteral("Tuya-Cloud"));
        QCOMPARE(child<QSpinBox>(&editor, "collectorSourceInterval")->value(), 300);
        QVERIFY(!child<QCheckBox>(&editor, "collectorSourceEnabled")->isChecked());

        // A kind the form does not know marks no entry and shows only the common rows.
        CollectorSource unknown = tuya;
        unknown.kind = QStringLiteral("zigbee");
        editor.load(unknown);
        QCOMPARE(child<QComboBox>(&editor, "collectorSourceKind")->currentIndex(), -1);
        QVERIFY(shownFields(editor).isEmpty());
        // The unknown kind stays in the source although the picker has no entry for it. Falling
        // back to a listed kind would change the source without the user asking for it.
        QCOMPARE(editor.editing(), unknown);

        QTest::mouseClick(child<QPushButton>(&editor, "collectorSourceReset"), Qt::LeftButton);
        // The reset form needs a new id. Saving replaces by id, so with the old one the next save
        // would overwrite the source that was loaded before.
        QVERIFY(editor.editing().id != tuya.id);
        QCOMPARE(editor.editing().kind, QStringLiteral("shelly"));
        QVERIFY(editor.deviceIDs().isEmpty());
        QVERIFY(child<QLineEdit>(&editor, "collectorSourceUsername")->text().isEmpty());
    }

    // Empty pieces are dropped before the rest is trimmed. "a1,,b2," splits into "a1", "", "b2",
    // "" and keeps two entries. In "a1, ,b2" the middle piece is a blank, so it survives the split
    // and is then trimmed to an empty entry. Doing the steps the other way round would fail that
    // row.
    void splitsDeviceIDs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("plain") << "a1, b2" << QStringList{"a1", "b2"};
        QTest::newRow("two commas in a row") << "a1,,b2," << QStringList{"a1", "b2"};
        QTest::newRow("blanks and tabs") << " \ta1\t , b2 " << QStringList{"a1", "b2"};
        QTest::newRow("a piece of blanks") << "a1, ,b2" << QStringList{"a1", "", "b2"};
        QTest::newRow("nothing") << "" << QStringList{};
    }
    void splitsDeviceIDs()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, devices);
        QCOMPARE(CollectorSourceEditor::splitDeviceIDs(text), devices);
    }
};

// Saving through the form to a fake collector in the test's own network namespace.
class CollectorSourceSaveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeCollector> m_collector;
    std::unique_ptr<CollectorStore> m_store;

    // Counts saves only; requests with another method on the same path are skipped.
    qsizetype puts() const
    {
        qsizetype count = 0;
        for (const LocalHttpPeer::Request& request : m_collector->requests("/v1/sources"))
            count += request.method == "PUT" ? 1 : 0;
        return count;
    }

    // What one press of the save button sent: the saved source at the end of the list.
    CollectorSource sent(CollectorSourceEditor& editor)
    {
        // A test may save more than once, so the wait is for one PUT more than before the click: a
        // second save waits for the count to go from 1 to 2.
        const qsizetype before = puts();
        QTest::mouseClick(child<QPushButton>(&editor, "collectorSourceSave"), Qt::LeftButton);
        // The test macros leave with a plain return on failure, which does not compile in a
        // function that returns a source, hence the lambda. The PUT is awaited first: right after
        // the click the store might not be busy yet, and the message of an earlier save would
        // pass.
        [&] {
            QTRY_COMPARE(puts(), before + 1);
            QTRY_VERIFY(!m_store->busy());
            QCOMPARE(m_store->message(), saved);
        }();
        QList<CollectorSource> list;
        for (const LocalHttpPeer::Request& request : m_collector->requests("/v1/sources")) {
            if (request.method == "PUT")
                list = CollectorSource::decodeList(request.body);
        }
        // The default source keeps last() away from an empty list when no PUT arrived; the failure
        // is already recorded by then.
        return list.isEmpty() ? CollectorSource() : list.last();
    }

    // Written back from the decoded source, so contains() tells whether a field had a value, which
    // an empty string would blur.
    QJsonObject sentJson(CollectorSourceEditor& editor) { return sent(editor).toJson(); }

private slots:
    // A failure here keeps QTest from running the test functions at all.
    void initTestCase() { QVERIFY2(TestSupport::Netns::active(), "runs only inside tests/support/in-netns"); }
    void init()
    {
        m_collector = std::make_unique<FakeCollector>(QHostAddress(QStringLiteral("10.77.0.2")));
        m_store = std::make_unique<CollectorStore>(TestSupport::useFreshHome() + QStringLiteral("/data"),
                                                   QString());
        // Host, port and token are handed over directly, so these tests need neither the
        // connection controls nor the keychain. The collector has to exist first, as it supplies
        // the configuration.
        m_store->setConfiguration(m_collector->configuration());
        m_store->setToken(QString::fromLatin1(FakeCollector::token));
    }
    void cleanup()
    {
        // A save still under way would outlive its store.
        QTRY_VERIFY(!m_store->busy());
        // The store goes first, because it talks to the collector.
        m_store.reset();
        m_collector.reset();
    }

    // Nobody types a user name here: saving a Shelly source fills in "admin", while a missing
    // password is left out of the JSON instead of being sent empty.
    void aNamedNewFormSavesAShellyWithAdmin()
    {
        CollectorSourceEditor editor(*m_store);
        type(editor, "collectorSourceName", "Werkstatt");
        const QJsonObject json = sentJson(editor);
        QCOMPARE(json.value("username").toString(), QStringLiteral("admin"));
        QVERIFY(!json.contains("password"));
        QCOMPARE(json.value("interval").toInt(), 60);
        QCOMPARE(json.value("enabled").toBool(), true);
        QCOMPARE(json.value("id").toString(), editor.editing().id);
        // The form shows what was filled in and keeps it.
        QCOMPARE(child<QLineEdit>(&editor, "collectorSourceUsername")->text(), QStringLiteral("admin"));
        QCOMPARE(child<QLineEdit>(&editor, "collectorSourceName")->text(), QStringLiteral("Werkstatt"));
    }

    void anEmptiedUserNameIsAdminOnlyForShelly()
    {
        CollectorSourceEditor editor(*m_store);
        type(editor, "collectorSourceName", "Werkstatt");
        type(editor, "collectorSourceUsername", "x");
        empty(editor, "collectorSourceUsername");
        // The user name is optional, and an absent value does not equal QString(). This holds only
        // if the emptied field left an empty string behind.
        QCOMPARE(editor.editing().username, QString());
        QCOMPARE(sent(editor).username, QStringLiteral("admin"));

        // Starts a second source with its own id, so the next save appends it and sent() finds it
        // at the end.
        QTest::mouseClick(child<QPushButton>(&editor, "collectorSourceReset"), Qt::LeftButton);
        type(editor, "collectorSourceName", "Steckdose");
        choose(editor, "tapo");
        type(editor, "collectorSourceUsername", "x");
        empty(editor, "collectorSourceUsername");
        // For other kinds the empty user name is sent as it is, not replaced and not dropped.
        QCOMPARE(sent(editor).username, QString());
    }

    // An emptied password is omitted from the request, unlike an emptied user name. The
    // placeholder tells the user that an empty field keeps the existing password.
    void anEmptiedPasswordKeepsTheStoredOne()
    {
        CollectorSourceEditor editor(*m_store);
        type(editor, "collectorSourceName", "Werkstatt");
        type(editor, "collectorSourcePassword", "geheim");
        QCOMPARE(sent(editor).password, QStringLiteral("geheim"));
        empty(editor, "collectorSourcePassword");
        QVERIFY(!sentJson(editor).contains("password"));
    }

    void fillsTheKindsDefaults()
    {
        CollectorSourceEditor editor(*m_store);
        type(editor, "collectorSourceName", "Haus");
        type(editor, "collectorSourceHost", "192.168.1.30");
        choose(editor, "feed");
        const CollectorSource feed = sent(editor);
        // The feed picker was not touched, so the entry it starts with is what gets saved.
        QCOMPARE(feed.feed, QStringLiteral("house"));
        // Hidden, not cleared.
        QCOMPARE(feed.host, QStringLiteral("192.168.1.30"));
        // "admin" is filled in on saving and only for Shelly, so a form that began as Shelly
        // carries none over.
        QVERIFY(!feed.username);

        choose(editor, "json");
        // The untouched scale is displayed as 1 but not sent.
        QVERIFY(!sentJson(editor).contains("scale"));
        auto* scale = child<QLineEdit>(&editor, "collectorSourceScale");
        // Without the selection the keys would be added to the existing "1" and give "12,5". The
        // decimal comma has to be read as 2.5.
        scale->selectAll();
        QTest::keyClicks(scale, "2,5");
        QCOMPARE(sent(editor).scale, 2.5);

        choose(editor, "tuya");
        type(editor, "collectorSourceDevices", " a1 ,,b2, ,c3");
        // The double comma yields nothing, while the blank between commas yields an empty entry.
        // The outer parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(sent(editor).devices, (QStringList{"a1", "b2", "", "c3"}));
    }

    void anEditedTuyaSourceWritesItsListBack()
    {
        CollectorSource tuya;
        tuya.kind = QStringLiteral("tuya");
        tuya.name = QStringLiteral("Steckdosen");
        tuya.devices = QStringList{QStringLiteral("a1"), QStringLiteral("b2")};
        m_collector->setSources({tuya});
        CollectorSourceEditor editor(*m_store);
        editor.load(tuya);
        // Nothing is edited before saving, so the form's text "a1, b2" has to split back into the
        // same two entries. The id is kept as well, and the store ends up with one source, not
        // two.
        const CollectorSource again = sent(editor);
        QCOMPARE(again, tuya);
        QCOMPARE(m_store->sources(), QList<CollectorSource>{tuya});
    }
};

// Both classes use Q_OBJECT inside a .cpp file, so moc's output has to be included after them.
ENLUMO_TEST(CollectorSourceEditorTest)
ENLUMO_TEST(CollectorSourceSaveTest)
#include "tst_CollectorSourceEditor.moc"
