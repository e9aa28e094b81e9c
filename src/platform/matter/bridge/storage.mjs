// The framework's key-value storage, kept by the host application. Every
// value lives in memory here; what the host kept from earlier runs comes in
// with `start`, and every later change goes out as a `storage` event, in the
// order made, so the host can keep it (secret ones in its keychain).
//
// Flat key: "<namespace>/<context path, dot-joined>/<key>", for example
// "enlumo/root.fabrics/fabrics". The framework's context names never hold a
// "/" or a "." (it refuses dots itself), so the first two slashes split it.
// Values: the framework's own JSON form (toJson/fromJson), which keeps
// bigints, byte arrays and nested objects.
import { emit } from "./io.mjs";

export const driverId = "enlumo-host";

// namespace → { "<context path>": { key: value } }
const namespaces = new Map();

// The trust store the framework keeps of the PAA roots: handed over at every
// start, so it stays in memory and never reaches the host.
const volatileNamespaces = new Set(["certificates"]);

export function flatKey(namespace, contextKey, key) {
    return `${namespace}/${contextKey}/${key}`;
}

export function splitKey(flat) {
    const first = flat.indexOf("/");
    const second = first < 0 ? -1 : flat.indexOf("/", first + 1);
    if (first <= 0 || second <= first + 1 || second === flat.length - 1)
        return undefined;
    return { namespace: flat.slice(0, first), contextKey: flat.slice(first + 1, second), key: flat.slice(second + 1) };
}

// Only the attribute cache of peer nodes is not secret: what a device
// reported about itself, under "<node>/nodes.<peer>.endpoints.<n>.<cluster
// number>/<attribute>". Everything else (fabrics, operational keys, session
// resumption, the certificate authority, the peers' commissioning and network
// records under named behaviors) is.
export function isSecret(namespace, contextKey) {
    const parts = contextKey.split(".");
    return !(
        parts.length === 5 &&
        parts[0] === "nodes" &&
        parts[2] === "endpoints" &&
        /^[0-9]+$/.test(parts[3]) &&
        /^[0-9]+$/.test(parts[4])
    );
}

// Keys the host handed over that could not be read back.
export const unreadable = new Set();

// Fills the stores from the host's map. A key or value that cannot be read is
// left out and noted: the fabric records are then unreadable (knownFabrics),
// while the rest starts.
export function load(entries, fromJson) {
    for (const [flat, text] of Object.entries(entries ?? {})) {
        const parts = splitKey(flat);
        let value;
        try {
            if (!parts || typeof text !== "string")
                throw new Error();
            value = fromJson(text);
        } catch {
            unreadable.add(flat);
            continue;
        }
        storeFor(parts.namespace)[parts.contextKey] ??= {};
        storeFor(parts.namespace)[parts.contextKey][parts.key] = value;
    }
    if (unreadable.size)
        console.error(`${unreadable.size} stored values are unreadable`);
}

export function storeFor(namespace) {
    let store = namespaces.get(namespace);
    if (!store) {
        store = {};
        namespaces.set(namespace, store);
    }
    return store;
}

// Every stored value of one context path in one namespace, or undefined.
export function storedContext(namespace, contextKey) {
    return namespaces.get(namespace)?.[contextKey];
}

export function makeDriver({ MemoryStorageDriver, toJson }) {
    const sendUpdate = (namespace, contextKey, key, value) => {
        if (volatileNamespaces.has(namespace))
            return;
        emit("storage", {
            key: flatKey(namespace, contextKey, key),
            value: value === undefined ? null : toJson(value),
            secret: isSecret(namespace, contextKey),
        });
    };

    class HostStorageDriver extends MemoryStorageDriver {
        static id = driverId;
        #namespace;

        constructor(namespace) {
            super(storeFor(namespace));
            this.#namespace = namespace;
        }

        static create(namespace) {
            const driver = new HostStorageDriver(namespace.namespace);
            driver.initialize();
            return driver;
        }

        // The host is gone once the process ends; nothing to flush here.
        async close() {
            this.isInitialized = false;
        }

        set(contexts, keyOrValues, value) {
            super.set(contexts, keyOrValues, value);
            const contextKey = this.createContextKey(contexts);
            const values = typeof keyOrValues === "string" ? { [keyOrValues]: value } : keyOrValues;
            for (const [key, v] of Object.entries(values))
                sendUpdate(this.#namespace, contextKey, key, v);
        }

        delete(contexts, key) {
            const contextKey = this.createContextKey(contexts);
            const existed = this.store[contextKey] && Object.hasOwn(this.store[contextKey], key);
            super.delete(contexts, key);
            if (existed)
                sendUpdate(this.#namespace, contextKey, key, undefined);
        }

        clearAll(contexts) {
            const contextKey = this.createContextKey(contexts);
            const prefix = contextKey.length ? `${contextKey}.` : "";
            const gone = [];
            for (const [context, values] of Object.entries(this.store)) {
                if (context === contextKey || context.startsWith(prefix))
                    for (const key of Object.keys(values))
                        gone.push([context, key]);
            }
            super.clearAll(contexts);
            for (const [context, key] of gone)
                sendUpdate(this.#namespace, context, key, undefined);
        }
    }
    return HostStorageDriver;
}

// A value of the bridge's own, outside the framework's contexts.
export function setOwn(namespace, contextKey, key, value, toJson) {
    storeFor(namespace)[contextKey] ??= {};
    storeFor(namespace)[contextKey][key] = value;
    emit("storage", { key: flatKey(namespace, contextKey, key), value: toJson(value), secret: true });
}
