/*
 * Checks the small files and values through which the program and its update helper talk: the
 * install plan, the result, the phase text, the launch request and the signature details of a
 * bundle. Plan and result are written to JSON and read back, with members removed or mistyped to
 * fix what the readers tolerate. A launch request is judged from its bytes, the update folder and
 * a given time, and becomes the helper's command line only if accepted. Tests that touch the disk
 * mostly begin with a fresh home, since the update folder is derived from it.
 */
#include "core/DataError.h"
#include "core/Json.h"
#include "core/JsonError.h"
#include "platform/AtomicFile.h"
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "update/NativeUpdateError.h"
#include "update/UpdateHandover.h"
#include "update/UpdateInstallPlan.h"
#include "update/UpdateInstallResult.h"
#include "update/UpdateLaunchRequest.h"
#include "update/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QTest>

// QTest::addColumn and QFETCH carry values through QVariant and demand a declared metatype;
// without this line the build column of resultBuild does not compile.
Q_DECLARE_METATYPE(std::optional<QString>)

class UpdateHandoverTest : public QObject
{
    Q_OBJECT

private:
    // Filled by position, and every member is text, so two swapped values would still compile. The
    // order is that of the keys in planRequiresEveryMember_data. The paths serve only as text and
    // are not opened.
    static UpdateInstallPlan plan()
    {
        return {"/home/u/.local/share/be.zq4.Enlumo.group/Updates/A/Enlumo-2.0-7.tar.xz",
                "/home/u/.local/opt/Enlumo",
                "be.zq4.Enlumo",
                "K3VQX8RT2N",
                "2.0",
                "7",
                QString(64, u'a'),
                "/home/u/.local/share/be.zq4.Enlumo.group/Updates/last-install.json"};
    }

private slots:
    void planIsCompactWithEscapedSlashesAndReadsBack()
    {
        const QString path = TestSupport::useFreshHome() + "/plan.json";
        UpdateHandover::writeJson(path, plan().toJson());
        const QByteArray bytes = AtomicFile::read(path);
        QVERIFY(!bytes.contains('\n'));
        // In the file each slash is preceded by a backslash, which JSON permits and a reader
        // undoes. The check fixes the exact bytes, while the comparison after it shows that the
        // escapes vanish on reading.
        QVERIFY(bytes.contains("\"targetAppPath\":\"\\/home\\/u\\/.local\\/opt\\/Enlumo\""));
        QCOMPARE(UpdateInstallPlan::fromJson(bytes), plan());
    }

    void planRequiresEveryMember_data()
    {
        QTest::addColumn<QString>("key");
        for (const char* key :
             {"dmgPath", "targetAppPath", "expectedBundleIdentifier", "expectedTeamIdentifier",
              "expectedVersion", "expectedBuild", "expectedSHA256", "statusPath"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }
    void planRequiresEveryMember()
    {
        QFETCH(QString, key);
        // Removes one member from an otherwise complete plan, so the error can only be due to that
        // key. A number in its place must fail in the same way instead of being turned into text.
        QJsonObject missing = plan().toJson();
        missing.remove(key);
        QVERIFY_THROWS_EXCEPTION(DataError, UpdateInstallPlan::fromJson(QJsonDocument(missing).toJson()));
        QJsonObject wrongType = plan().toJson();
        wrongType.insert(key, 7);
        // toJson() indents by default, so these cases also show that the reader does not depend on
        // the compact form that writeJson produces.
        QVERIFY_THROWS_EXCEPTION(DataError, UpdateInstallPlan::fromJson(QJsonDocument(wrongType).toJson()));
        // Unknown members are ignored.
        QJsonObject extra = plan().toJson();
        extra.insert("future", true);
        QCOMPARE(UpdateInstallPlan::fromJson(QJsonDocument(extra).toJson()), plan());
    }

    void resultBuild_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<QString>>("build");
        // A build that is missing and one that is null both read as no value, while an empty
        // string reads as a value that happens to be empty. The rows also vary the member order
        // and add an unknown member, neither of which may matter.
        QTest::newRow("missing") << QByteArray(R"({"succeeded":true,"message":"m","version":"2.0"})")
                                 << std::optional<QString>();
        QTest::newRow("null") << QByteArray(
                                     R"({"succeeded":true,"message":"m","version":"2.0","build":null})")
                              << std::optional<QString>();
        QTest::newRow("empty") << QByteArray(R"({"build":"","message":"m","version":"2.0","succeeded":true})")
                               << std::optional<QString>(QString());
        QTest::newRow("given") << QByteArray(
                                      R"({"succeeded":true,"message":"m","version":"2.0","build":"7","x":1})")
                               << std::optional<QString>(QStringLiteral("7"));
    }
    void resultBuild()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<QString>, build);
        const UpdateInstallResult result = UpdateInstallResult::fromJson(bytes);
        QCOMPARE(result, (UpdateInstallResult{true, "m", "2.0", build}));
    }

    void resultEqualityAndEncoding()
    {
        // An absent build and an empty one are different results, and writing must keep them
        // apart: the absent one leaves the key out, the empty one survives the round trip.
        const UpdateInstallResult absent{true, "m", "2.0", std::nullopt};
        const UpdateInstallResult empty{true, "m", "2.0", QString()};
        QVERIFY(absent != empty);
        QVERIFY(!absent.toJson().contains("build"));
        QCOMPARE(UpdateInstallResult::fromJson(QJsonDocument(empty.toJson()).toJson()), empty);
        // Unlike the build, the success flag is required. Text that is no JSON at all raises
        // JsonError, whereas readable JSON with the wrong members raises DataError.
        QVERIFY_THROWS_EXCEPTION(DataError,
                                 UpdateInstallResult::fromJson(R"({"message":"m","version":"2.0"})"));
        QVERIFY_THROWS_EXCEPTION(JsonError, UpdateInstallResult::fromJson("{"));
    }

    void phaseHasNoLineEnd()
    {
        const QString path = TestSupport::useFreshHome() + "/verification-phase.txt";
        // The line end is dropped when writing, so the bytes on disk equal the text in UTF-8,
        // including the middle dot and the umlaut.
        UpdateHandover::writePhase(path, QStringLiteral("Helfer gestartet · Übergabe lesen\n"));
        QCOMPARE(AtomicFile::read(path), QStringLiteral("Helfer gestartet · Übergabe lesen").toUtf8());
        QCOMPARE(UpdateHandover::readPhase(path), QStringLiteral("Helfer gestartet · Übergabe lesen"));
        // A missing phase file is no error but an empty text, so a reader may ask before the first
        // phase has been written.
        QCOMPARE(UpdateHandover::readPhase(path + ".missing"), QString());
    }

    void updateFolderIsOwnerOnly()
    {
        const QString home = TestSupport::useFreshHome();
        const QString folder = UpdateHandover::ensureUpdateFolder();
        QCOMPARE(folder, home + "/.local/share/be.zq4.Enlumo.group/Updates");
        // Here the mask keeps all four digits. Qt reports owner and user separately, and both are
        // set for one's own folder, so the expected value is 0x7700 with nothing for group or
        // others.
        QCOMPARE(QFile::permissions(folder) & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadUser | QFile::WriteUser |
                                                          QFile::ExeUser);
    }

    void launchRequest_data()
    {
        QTest::addColumn<QString>("plan"); // relative to the update folder, or absolute
        QTest::addColumn<QJsonValue>("parent");
        QTest::addColumn<double>("age");
        // Holds the size in bytes the whole request should reach, not the number of characters to
        // add; 0 leaves the request as it is.
        QTest::addColumn<qsizetype>("padding"); // extra member to reach a size
        QTest::addColumn<bool>("accepted");
        const QJsonValue pid(4242);
        QTest::newRow("accepted") << "A/install-plan.json" << pid << 1.0 << qsizetype(0) << true;
        QTest::newRow("two levels down") << "A/B/install-plan.json" << pid << 1.0 << qsizetype(0) << true;
        QTest::newRow("directly in the update folder")
            << "install-plan.json" << pid << 1.0 << qsizetype(0) << false;
        QTest::newRow("other name") << "A/plan.json" << pid << 1.0 << qsizetype(0) << false;
        QTest::newRow("outside") << "/tmp/A/install-plan.json" << pid << 1.0 << qsizetype(0) << false;
        // Starts inside the folder, but A/.. leads back to the update folder and the next .. to
        // its parent, so the path must be resolved before it is compared.
        QTest::newRow("dot dot out") << "A/../../install-plan.json" << pid << 1.0 << qsizetype(0) << false;
        // The names starting with @ are markers that the test body replaces by paths through
        // links. What counts is where a link leads: one from outside into the folder is accepted,
        // one from the folder to the outside is not.
        QTest::newRow("through a link inward") << "@inward" << pid << 1.0 << qsizetype(0) << true;
        QTest::newRow("through a link outward") << "@outward" << pid << 1.0 << qsizetype(0) << false;
        // The accepted range is 2 to 2147483647, the largest signed 32-bit number. The rows test
        // both ends and their neighbours, then a fraction and a text.
        QTest::newRow("pid 1") << "A/install-plan.json" << QJsonValue(1) << 1.0 << qsizetype(0) << false;
        QTest::newRow("pid 2") << "A/install-plan.json" << QJsonValue(2) << 1.0 << qsizetype(0) << true;
        QTest::newRow("pid max") << "A/install-plan.json" << QJsonValue(2147483647) << 1.0 << qsizetype(0)
                                 << true;
        QTest::newRow("pid over max")
            << "A/install-plan.json" << QJsonValue(qint64(2147483648)) << 1.0 << qsizetype(0) << false;
        QTest::newRow("pid fraction")
            << "A/install-plan.json" << QJsonValue(42.5) << 1.0 << qsizetype(0) << false;
        QTest::newRow("pid as text") << "A/install-plan.json" << QJsonValue("42") << 1.0 << qsizetype(0)
                                     << false;
        QTest::newRow("59.9 s old") << "A/install-plan.json" << pid << 59.9 << qsizetype(0) << true;
        // The age must be below 60 seconds and must not be negative: 59.9 passes, 60.0 does not,
        // and a request made half a second ahead of the clock is refused too.
        QTest::newRow("60 s old") << "A/install-plan.json" << pid << 60.0 << qsizetype(0) << false;
        QTest::newRow("in the future") << "A/install-plan.json" << pid << -0.5 << qsizetype(0) << false;
        // 8191 bytes is the largest size accepted. The two rows differ by a single byte of
        // padding.
        QTest::newRow("8191 bytes") << "A/install-plan.json" << pid << 1.0 << qsizetype(8191) << true;
        QTest::newRow("8192 bytes") << "A/install-plan.json" << pid << 1.0 << qsizetype(8192) << false;
    }
    void launchRequest()
    {
        QFETCH(QString, plan);
        QFETCH(QJsonValue, parent);
        QFETCH(double, age);
        QFETCH(qsizetype, padding);
        QFETCH(bool, accepted);

        // A new home for each row, so that links made for one row cannot affect the next.
        const QString home = TestSupport::useFreshHome();
        const QString folder = UpdateHandover::ensureUpdateFolder();
        // Only folders are made, no plan file. The links can be resolved because the folders they
        // lead to exist.
        QDir().mkpath(folder + "/A/B");
        QDir().mkpath(home + "/elsewhere");
        QString planPath = plan.startsWith('/') ? plan : folder + '/' + plan;
        if (plan == "@inward") {
            // The request names the folder through a link outside it.
            QFile::link(folder + "/A", home + "/via");
            planPath = home + "/via/install-plan.json";
        } else if (plan == "@outward") {
            QFile::link(home + "/elsewhere", folder + "/A/out");
            planPath = folder + "/A/out/install-plan.json";
        }

        // A fixed time keeps the age limits exact. The quarter second and 60.0 are both exact in a
        // double, so that row is exactly 60 seconds old; 59.9 is rounded by less than a
        // microsecond and stays below the limit.
        const double now = 1'800'000'000.25;
        QJsonObject object{
            {"plan", planPath}, {"parentPID", parent}, {"verify", true}, {"created", now - age}};
        if (padding > 0) {
            // Measures the request with an empty pad member, whose comma, key and quotes take 9
            // bytes. If the object has 200 bytes, base is 209 and 8191 needs 7982 letters. It must
            // use the same encoder as the final bytes, since every escaped slash counts twice.
            const qsizetype base =
                Json::compactEscapingSlashes(object).size() + QByteArray(",\"pad\":\"\"").size();
            object.insert("pad", QString(padding - base, u'x'));
        }
        const QByteArray bytes = Json::compactEscapingSlashes(object);
        if (padding > 0)
            QCOMPARE(bytes.size(), padding);

        if (!accepted) {
            QVERIFY_THROWS_EXCEPTION(LaunchRequestRefused, UpdateLaunchRequest::accept(bytes, folder, now));
            return;
        }
        const UpdateLaunchRequest request = UpdateLaunchRequest::accept(bytes, folder, now);
        // The accepted plan is the resolved path, not the one in the request, so the inward link
        // ends up below the folder as well. The folder is resolved too, in case the home itself is
        // reached through a link.
        QVERIFY(request.plan.startsWith(QFileInfo(folder).canonicalFilePath() + "/"));
        QVERIFY(request.plan.endsWith("/install-plan.json"));
        // The program's own path comes first, as in argv. The last argument is there because the
        // request was made with verify set to true.
        QCOMPARE(request.arguments("/b/enlumo-updater"),
                 (QStringList{"/b/enlumo-updater", "--plan", request.plan, "--parent-pid",
                              QString::number(parent.toInteger()), "--verify-only"}));
    }

    void launchRequestMemberTypes()
    {
        const QString folder = UpdateHandover::ensureUpdateFolder();
        QDir().mkpath(folder + "/A");
        const QString plan = folder + "/A/install-plan.json";
        // Unreadable JSON keeps its own error type; a readable array is refused like any other
        // unsuitable request.
        QVERIFY_THROWS_EXCEPTION(JsonError, UpdateLaunchRequest::accept("{", folder, 100));
        QVERIFY_THROWS_EXCEPTION(LaunchRequestRefused, UpdateLaunchRequest::accept("[]", folder, 100));
        // Created at 99.5 and judged at 100, so the age of half a second is no reason for refusal
        // and only the altered member can be.
        const QJsonObject good{{"plan", plan}, {"parentPID", 42}, {"verify", false}, {"created", 99.5}};
        const UpdateLaunchRequest request =
            UpdateLaunchRequest::accept(Json::compactEscapingSlashes(good), folder, 100);
        // The program, two options and their two values; with verify false the sixth argument is
        // left out.
        QCOMPARE(request.arguments("u").size(), 5);
        for (const char* key : {"plan", "parentPID", "verify", "created"}) {
            QJsonObject missing = good;
            missing.remove(key);
            QVERIFY_THROWS_EXCEPTION(
                LaunchRequestRefused,
                UpdateLaunchRequest::accept(Json::compactEscapingSlashes(missing), folder, 100));
            QJsonObject wrong = good;
            // The substitute must have the wrong type for its key: true would be valid for verify,
            // so that key gets the number 1, which must not pass as a boolean.
            wrong.insert(key, QString(key) == "verify" ? QJsonValue(1) : QJsonValue(true));
            QVERIFY_THROWS_EXCEPTION(
                LaunchRequestRefused,
                UpdateLaunchRequest::accept(Json::compactEscapingSlashes(wrong), folder, 100));
        }
    }

    void signatureInfoOfBundleAndHelper()
    {
        const QString folder = TestSupport::useFreshHome() + "/Enlumo";
        TestSupport::layOutBundle(folder);
        TestSupport::signForDevelopment(folder);
        // The bundle and the helper inside it have different identifiers but the same team, and
        // the path decides which of the two is reported.
        QCOMPARE(UpdateService::signatureInfo(folder), (CodeSignatureInfo{"be.zq4.Enlumo", "K3VQX8RT2N"}));
        QCOMPARE(UpdateService::signatureInfo(folder + "/bin/enlumo-updater"),
                 (CodeSignatureInfo{"be.zq4.EnlumoUpdater", "K3VQX8RT2N"}));

        // No identifier or team in the manifest: absent, not an error.
        TestSupport::signForDevelopment(folder, std::nullopt, std::nullopt);
        QCOMPARE(UpdateService::signatureInfo(folder), CodeSignatureInfo{});
    }

    void signatureInfoRefusals()
    {
        const QString folder = TestSupport::useFreshHome() + "/Enlumo";
        TestSupport::layOutBundle(folder);
        // Returns an empty text if nothing is thrown, so a missing refusal fails the comparison.
        // Errors of other types are not caught.
        auto message = [](const QString& path) {
            try {
                UpdateService::signatureInfo(path);
            } catch (const NativeUpdateError& error) {
                return error.message();
            }
            return QString();
        };
        const QString prefix = "Die geladene App ist ungültig: ";
        // The bundle has been laid out but not signed yet; it gives the same message as a folder
        // that does not exist.
        QCOMPARE(message(folder), prefix + "Codesignatur konnte nicht gelesen werden (2).");
        QCOMPARE(message(folder + "/none"), prefix + "Codesignatur konnte nicht gelesen werden (2).");
        TestSupport::signForDevelopment(folder);
        // Removed only after signing, so the signature still covers a program that is no longer
        // there, and the message names it by its path within the bundle.
        QFile::remove(folder + "/bin/enlumo");
        QCOMPARE(message(folder), prefix + "Codesignaturprüfung fehlgeschlagen: bin/enlumo fehlt.");
        // Another program of the bundle is not its helper.
        TestSupport::layOutBundle(folder);
        TestSupport::signForDevelopment(folder);
        QCOMPARE(message(folder + "/bin/enlumo"), prefix + "Signaturidentität konnte nicht geprüft werden.");
    }
};

ENLUMO_TEST(UpdateHandoverTest)
#include "tst_UpdateHandover.moc"
