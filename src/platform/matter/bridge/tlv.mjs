// Attribute values back into Matter TLV. matter.js hands reports over
// decoded; the host wants the bytes, so each value is encoded again with the
// schema of its attribute in the standard data model (the same schema the
// framework decoded it with), or as the raw element stream it kept for an
// attribute the model does not know.
export function makeEncoder({ Matter }, { TlvAny, TlvOfModel }) {
    const schemas = new Map();

    function schemaOf(clusterId, attributeId) {
        const key = `${clusterId}/${attributeId}`;
        if (schemas.has(key))
            return schemas.get(key);
        let schema;
        try {
            const cluster = Matter.clusters(clusterId);
            const model = cluster?.attributes(attributeId) ?? Matter.attributes(attributeId);
            schema = model === undefined ? undefined : TlvOfModel(model);
        } catch {
            schema = undefined;
        }
        schemas.set(key, schema);
        return schema;
    }

    return function encode(clusterId, attributeId, value) {
        const schema = schemaOf(clusterId, attributeId);
        return schema === undefined ? TlvAny.encode(value) : schema.encode(value);
    };
}
