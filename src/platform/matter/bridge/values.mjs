// Checks and conversions of request values shared by the bridge's modules:
// 64-bit identifiers as decimal text, binary as base64.
export const b64 = bytes => Buffer.from(bytes).toString("base64");
export const fromB64 = (text, name, length) => {
    if (typeof text !== "string")
        throw new Error(`${name} fehlt.`);
    const bytes = new Uint8Array(Buffer.from(text, "base64"));
    if (length !== undefined && bytes.length !== length)
        throw new Error(`${name} hat nicht ${length} Bytes.`);
    return bytes;
};

// An operational node id (1 … 0xFFFFFFEFFFFFFFFF), or with `max` another
// 64-bit identifier such as a fabric id.
export function nodeIdOf(text, name = "Knoten-ID", max = 0xffffffefffffffffn) {
    if (typeof text !== "string" || !/^[0-9]{1,20}$/.test(text))
        throw new Error(`Ungültige ${name}.`);
    const value = BigInt(text);
    if (value < 1n || value > max)
        throw new Error(`Ungültige ${name}.`);
    return value;
}

export function integer(value, name, max) {
    if (!Number.isInteger(value) || value < 0 || value > max)
        throw new Error(`Ungültiger Wert für ${name}.`);
    return value;
}

export const errorText = failure => String(failure?.message ?? failure ?? "Unbekannter Fehler.");
