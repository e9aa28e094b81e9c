/*
 * Reads the feed from JSON, checks it and writes it back. Decoding tests only that the keys are
 * there with the right types; whether the content may be used is decided by validated(), which a
 * caller has to run separately. The checks themselves are those of the supply configuration, so a
 * card that passes here also passes as a contract there.
 */
#include "CociterFeed.h"

#include "SupplyConfig.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

const CociterFeed& CociterFeed::validated(const QString& today) const
{
    if (version != 1 || status != QStringLiteral("ok"))
        throw MeterError::invalid(QStringLiteral("Ungültiger COCITER-Feed."));
    // Called for its exceptions; the sorted copy it returns is dropped, so the feed keeps its own
    // order.
    SupplyConfig::validateIndexes(indexes, today);
    // An otherwise default configuration carries the cards through the contract checks. Two cards
    // with one id are refused, and so are two active cards whose periods overlap.
    SupplyConfig cardsAsContracts;
    cardsAsContracts.contracts = cards;
    cardsAsContracts.validated();
    return *this;
}

const CociterFeed& CociterFeed::validated() const
{
    // The day is taken in UTC, so a month counts as completed from midnight UTC.
    return validated(Dates::key(QDateTime::currentDateTimeUtc()));
}

QJsonObject CociterFeed::toJson() const
{
    QJsonArray cardArray;
    for (const SupplyContract& card : cards)
        cardArray.append(card.toJson());
    return {{QStringLiteral("version"), version},
            {QStringLiteral("generated"), generated},
            {QStringLiteral("status"), status},
            {QStringLiteral("indexes"), SupplyIndexes::toJson(indexes)},
            {QStringLiteral("cards"), cardArray},
            {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)}};
}

CociterFeed CociterFeed::fromJson(const QJsonObject& object)
{
    CociterFeed feed;
    feed.version = Json::requireInteger(object, QStringLiteral("version"));
    feed.generated = Json::requireString(object, QStringLiteral("generated"));
    feed.status = Json::requireString(object, QStringLiteral("status"));
    feed.indexes = SupplyIndexes::fromJson(Json::requireArray(object, QStringLiteral("indexes")));
    for (const QJsonObject& card : Json::requireObjectArray(object, QStringLiteral("cards")))
        feed.cards.append(SupplyContract::fromJson(card));
    feed.warnings = Json::requireStringArray(object, QStringLiteral("warnings"));
    return feed;
}

CociterFeed CociterFeed::decode(const QByteArray& bytes)
{
    return fromJson(Json::parseObject(bytes, QStringLiteral("Der COCITER-Feed ist kein JSON-Objekt.")));
}

QByteArray CociterFeed::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}
