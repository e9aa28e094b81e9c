/*
 * Carries a node to and from a JSON object; reading needs the same three keys that writing sets,
 * so renaming one makes stored nodes unreadable.
 */
#include "MatterNode.h"

ExactJson::Value MatterNode::toJson() const
{
    ExactJson::Value json = ExactJson::Value::object();
    json["id"] = id;
    json["name"] = ExactJson::text(name);
    json["added"] = ExactJson::instant(added);
    return json;
}

MatterNode MatterNode::fromJson(const ExactJson::Value& json)
{
    ExactJson::requireObject(json);
    return MatterNode{ExactJson::requireUnsigned(json, "id"), ExactJson::requireString(json, "name"),
                      ExactJson::requireInstant(json, "added")};
}
