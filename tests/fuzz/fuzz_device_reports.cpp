// The saved device evaluations as they are read back from the data folder or
// a backup: decoding the list, the checks of each report, and the three
// exports of every report that passes.
#include "FuzzSupport.h"
#include "core/Json.h"
#include "insights/InsightReport.h"

namespace {

QString tame(QString text)
{
    return text.replace(QLatin1Char('<'), QLatin1Char('x'));
}

void check(const InsightReport& decoded)
{
    const InsightReport report = decoded.validated();
    const QByteArray csv = report.exported(QStringLiteral("CSV"));
    Fuzz::require(csv.startsWith("Datum;Gerät;"), "the CSV export starts with its header");
    const qsizetype breaksInName = report.device.count(QLatin1Char('\n'));
    Fuzz::require(csv.count('\n') ==
                      qMax<qsizetype>(1, report.days.size()) + report.days.size() * breaksInName,
                  "one CSV line per day");

    const QByteArray json = report.exported(QStringLiteral("JSON"));
    const InsightReport back =
        Fuzz::readsBack([&] { return InsightReport::fromJson(Json::parse(json).object()).validated(); },
                        "the JSON export reads back as a valid report");
    Fuzz::require(back.toJson() == report.toJson() && back.days == report.days,
                  "the JSON export reads back unchanged");

    // Without "<" in the user's texts the page has as many "<" as with them:
    // the export adds none for them.
    InsightReport plain = report;
    plain.title = tame(plain.title);
    plain.device = tame(plain.device);
    for (DeviceRun& run : plain.runs)
        run.status = tame(run.status);
    Fuzz::require(report.exported(QStringLiteral("HTML")).count('<') ==
                      plain.exported(QStringLiteral("HTML")).count('<'),
                  "user texts are escaped in the HTML export");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::refusalAllowed([&] {
        const QList<InsightReport> reports = InsightReport::decodeList(Fuzz::bytes(data, size));
        const QList<InsightReport> back =
            Fuzz::readsBack([&] { return InsightReport::decodeList(InsightReport::encodeList(reports)); },
                            "a decoded list reads back from its file form");
        Fuzz::require(back.size() == reports.size(), "a decoded list reads back whole");
        for (const InsightReport& report : reports)
            Fuzz::refusalAllowed([&] { check(report); });
    });
    return 0;
}
