#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <vector>

// A JSON object that keeps its members in the order they were added, so a
// record can be written in the order of its fields; QJsonObject always sorts.
// The same value gives the sorted QJsonObject for files written that way.
class OrderedJsonObject
{
public:
    void add(const QString& key, const QJsonValue& scalar);
    void add(const QString& key, const OrderedJsonObject& object);
    void add(const QString& key, const QList<OrderedJsonObject>& objects);

    // Compact text, members in insertion order.
    QByteArray compact() const;
    static QByteArray compact(const QList<OrderedJsonObject>& objects);

    // The same members, sorted by key as Qt writes every object.
    QJsonObject sorted() const;
    static QJsonArray sorted(const QList<OrderedJsonObject>& objects);

private:
    enum class Kind
    {
        Scalar,
        Object,
        Objects
    };
    struct Member
    {
        QString key;
        Kind kind;
        QJsonValue scalar;
        std::vector<OrderedJsonObject> objects; // one for Kind::Object
    };
    std::vector<Member> m_members;
};
