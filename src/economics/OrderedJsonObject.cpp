#include "OrderedJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Qt's own text of one value, so numbers and string escapes are exactly what
// QJsonDocument writes elsewhere.
void writeScalar(QByteArray& out, const QJsonValue& value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out += wrapped.mid(1, wrapped.size() - 2); // without "[" and "]"
}

template <typename Objects> QByteArray compactArray(const Objects& objects)
{
    QByteArray out = "[";
    bool first = true;
    for (const auto& object : objects) {
        if (!first)
            out += ',';
        first = false;
        out += object.compact();
    }
    out += ']';
    return out;
}

template <typename Objects> QJsonArray sortedArray(const Objects& objects)
{
    QJsonArray array;
    for (const auto& object : objects)
        array.append(object.sorted());
    return array;
}

} // namespace

void OrderedJsonObject::add(const QString& key, const QJsonValue& scalar)
{
    m_members.push_back({key, Kind::Scalar, scalar, {}});
}

void OrderedJsonObject::add(const QString& key, const OrderedJsonObject& object)
{
    m_members.push_back({key, Kind::Object, {}, {object}});
}

void OrderedJsonObject::add(const QString& key, const QList<OrderedJsonObject>& objects)
{
    m_members.push_back({key, Kind::Objects, {}, {objects.begin(), objects.end()}});
}

QByteArray OrderedJsonObject::compact() const
{
    QByteArray out = "{";
    bool first = true;
    for (const Member& member : m_members) {
        if (!first)
            out += ',';
        first = false;
        writeScalar(out, member.key);
        out += ':';
        switch (member.kind) {
        case Kind::Scalar:
            writeScalar(out, member.scalar);
            break;
        case Kind::Object:
            out += member.objects.front().compact();
            break;
        case Kind::Objects:
            out += compactArray(member.objects);
            break;
        }
    }
    out += '}';
    return out;
}

QByteArray OrderedJsonObject::compact(const QList<OrderedJsonObject>& objects)
{
    return compactArray(objects);
}

QJsonObject OrderedJsonObject::sorted() const
{
    QJsonObject object;
    for (const Member& member : m_members) {
        switch (member.kind) {
        case Kind::Scalar:
            object.insert(member.key, member.scalar);
            break;
        case Kind::Object:
            object.insert(member.key, member.objects.front().sorted());
            break;
        case Kind::Objects:
            object.insert(member.key, sortedArray(member.objects));
            break;
        }
    }
    return object;
}

QJsonArray OrderedJsonObject::sorted(const QList<OrderedJsonObject>& objects)
{
    return sortedArray(objects);
}
