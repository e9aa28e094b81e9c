// The controller requests of the bridge: one matter.js ServerNode acting as
// the controller of the application's own fabric, its commissioning, reads
// and subscriptions. 64-bit identifiers travel as decimal strings, binary as
// base64.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { emit, framework } from "./io.mjs";
import { makeInteractions } from "./interaction.mjs";
import * as storage from "./storage.mjs";
import { makeEncoder } from "./tlv.mjs";
import { b64, errorText, fromB64, integer, nodeIdOf } from "./values.mjs";

const serverId = "enlumo";
// The bridge's own values: the certificate authority's root certificate and
// its next certificate serial, so a restart issues under the same root.
const ownNamespace = "enlumo-bridge";
const caContext = "ca";
const caKey = "config";

let m; // @matter/main
let p; // @matter/main/protocol
let environment; // set by start
let server; // the controller node, set by createController
let fabric; // our fabric
const commissionings = new Map(); // node id text → commissioning record
const clients = new Map(); // node id text → ClientNode
let interactions; // reads and subscriptions, made by start

function requireStarted() {
    if (!environment)
        throw new Error("Die Matter-Umgebung ist nicht gestartet.");
}

function requireController() {
    requireStarted();
    if (!server)
        throw new Error("Es läuft kein Matter-Controller.");
}

const testPaas = () => [p.TestCert_PAA_NoVID_Cert, p.TestCert_PAA_FFF1_Cert].map(der => b64(der));

// Refuses a device when any finding is an error; warnings and notes are
// only logged.
function attestationPolicy(findings) {
    for (const finding of findings)
        console.error(`attestation ${finding.level}: ${finding.type} ${finding.message}`);
    const refused = findings.filter(finding => finding.level === "error");
    if (refused.length === 0)
        return true;
    return `Geräteattestierung fehlgeschlagen: ${refused.map(finding => finding.type).join(", ")}.`;
}

async function start(params) {
    if (environment)
        throw new Error("Die Matter-Umgebung läuft bereits.");
    m = await framework();
    p = await import("@matter/main/protocol");
    const encodeTlv = makeEncoder(await import("@matter/main/model"), await import("@matter/main/types"));
    interactions = makeInteractions({ m, p, encodeTlv });
    const env = m.Environment.default;

    storage.load(params.storage, m.fromJson);
    const service = env.get(m.StorageService);
    service.registerDriver(storage.makeDriver(m));
    service.configuredDriver = storage.driverId;
    // The framework looks for storage folders even with a driver of our own;
    // it gets an empty private one, so nothing reaches the home folder.
    const scratch = mkdtempSync(join(tmpdir(), "enlumo-matter-"));
    process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
    env.vars.set("storage.path", scratch);

    const allowTest = params.allowTestCertificates === true;
    const certificates = new p.DclCertificateService(env, {
        offline: true,
        updateInterval: null,
        acceptTestCertificates: allowTest,
    });
    await certificates.construction;
    const known = new Set(testPaas());
    for (const der of params.paa ?? []) {
        const bytes = fromB64(der, "PAA-Zertifikat");
        try {
            await certificates.addCertificate(bytes, "PAA", { isProduction: !known.has(b64(bytes)) });
        } catch (failure) {
            console.error("PAA certificate skipped:", failure?.message ?? failure);
        }
    }
    environment = env;
    return null;
}

function storedFabrics() {
    if (storage.unreadable.size)
        throw new Error("Gespeicherte Matter-Fabrics sind nicht lesbar.");
    const found = [];
    for (const [contextKey, values] of Object.entries(storage.storeFor(serverId))) {
        if (!(contextKey === "fabrics" || contextKey.endsWith(".fabrics")) || !("fabrics" in values))
            continue;
        const list = values.fabrics;
        if (!Array.isArray(list))
            throw new Error("Gespeicherte Matter-Fabrics sind nicht lesbar.");
        for (const entry of list) {
            const id = entry?.fabricId;
            if (typeof id !== "bigint" && typeof id !== "number")
                throw new Error("Gespeicherte Matter-Fabrics sind nicht lesbar.");
            found.push(BigInt(id).toString());
        }
    }
    return found;
}

async function knownFabrics() {
    requireStarted();
    return storedFabrics();
}

// The root certificate of a new fabric, signed with the host's root key. It
// names no expiry: the fabric lives as long as the household keeps it.
async function makeRootCertificate(crypto, keyPair, keyIdentifier) {
    const now = Math.floor(Date.now() / 1000) - 946684800; // Matter epoch 2000-01-01
    const rootCertId = 1n;
    const cert = new p.Rcac({
        serialNumber: m.Bytes.fromHex(rootCertId.toString(16).padStart(2, "0")),
        signatureAlgorithm: 1,
        publicKeyAlgorithm: 1,
        ellipticCurveIdentifier: 1,
        issuer: { rcacId: rootCertId },
        notBefore: now - 3600,
        notAfter: 0,
        subject: { rcacId: rootCertId },
        ellipticCurvePublicKey: keyPair.publicKey,
        extensions: {
            basicConstraints: { isCa: true },
            keyUsage: { keyCertSign: true, cRLSign: true },
            subjectKeyIdentifier: keyIdentifier,
            authorityKeyIdentifier: keyIdentifier,
        },
    });
    await cert.sign(crypto, keyPair);
    return { rootCertId, rootCertBytes: cert.asSignedTlv() };
}

function saveAuthority(config, fabricId) {
    storage.setOwn(
        ownNamespace,
        caContext,
        caKey,
        {
            rootCertId: config.rootCertId,
            rootKeyIdentifier: config.rootKeyIdentifier,
            rootCertBytes: config.rootCertBytes,
            nextCertificateId: config.nextCertificateId,
            fabricId,
        },
        m.toJson,
    );
}

async function createController(params) {
    requireStarted();
    if (server)
        throw new Error("Der Matter-Controller läuft bereits.");
    const fabricId = nodeIdOf(params.fabric, "Fabric-ID", 0xffffffffffffffffn);
    const ipk = fromB64(params.ipk, "IPK", 16);
    const vendor = integer(params.vendor, "vendor", 0xfff4);
    const privateKey = fromB64(params.rootKey, "Root-Schlüssel", 32);
    const publicKey = fromB64(params.rootPublicKey, "Öffentlicher Root-Schlüssel", 65);
    const crypto = environment.get(m.Crypto);
    const keyPair = m.PrivateKey(privateKey, { publicKey });
    const keyIdentifier = m.Bytes.of(await crypto.computeHash(publicKey, "SHA-1"));

    let config;
    if (params.newFabric === true) {
        const { rootCertId, rootCertBytes } = await makeRootCertificate(crypto, keyPair, keyIdentifier);
        config = { rootCertId, rootKeyIdentifier: keyIdentifier, rootCertBytes, nextCertificateId: 2n };
    } else {
        const stored = storage.storedContext(ownNamespace, caContext)?.[caKey];
        if (!stored || !m.Bytes.isBytes(stored.rootCertBytes))
            throw new Error("Die Zertifizierungsstelle der Fabric fehlt im Speicher.");
        if (BigInt(stored.fabricId) !== fabricId)
            throw new Error("Die gespeicherte Fabric hat eine andere Fabric-ID.");
        const root = p.Rcac.fromTlv(stored.rootCertBytes).cert;
        if (!m.Bytes.areEqual(root.ellipticCurvePublicKey, publicKey))
            throw new Error("Der Root-Schlüssel passt nicht zur gespeicherten Fabric.");
        config = {
            rootCertId: BigInt(stored.rootCertId),
            rootKeyIdentifier: stored.rootKeyIdentifier,
            rootCertBytes: stored.rootCertBytes,
            nextCertificateId: BigInt(stored.nextCertificateId),
        };
    }
    const ca = await p.CertificateAuthority.create(crypto, { ...config, rootKeyPair: { publicKey, privateKey } });
    // Every certificate issued moves the serial on; keep it with the host.
    const issue = ca.generateNoc.bind(ca);
    ca.generateNoc = async (...args) => {
        const noc = await issue(...args);
        saveAuthority(ca.config, fabricId);
        return noc;
    };
    if (params.newFabric === true)
        saveAuthority(ca.config, fabricId);

    const parent = new m.Environment("enlumo-controller", environment);
    parent.set(p.CertificateAuthority, ca);
    const node = await m.ServerNode.create(m.ServerNode.RootEndpoint.with(m.ControllerBehavior), {
        id: serverId,
        environment: parent,
        network: { port: 0, ble: false },
        commissioning: { enabled: false },
        controller: { adminFabricLabel: "Enlumo", ble: false },
        basicInformation: { vendorId: vendor },
    });
    const fabrics = node.env.get(p.FabricManager);
    let ours = [...fabrics].find(f => m.Bytes.areEqual(f.rootCert, ca.rootCert));
    if (params.newFabric === true) {
        if (ours)
            throw new Error("Für diesen Root-Schlüssel ist schon eine Fabric gespeichert.");
        const builder = await p.FabricBuilder.create(crypto);
        await builder.setRootCert(ca.rootCert);
        const rootNodeId = m.NodeId.randomOperationalNodeId(crypto);
        builder.setRootNodeId(rootNodeId).setIdentityProtectionKey(ipk).setRootVendorId(vendor).setLabel("Enlumo");
        await builder.setOperationalCert(await ca.generateNoc(builder.publicKey, fabricId, rootNodeId), undefined);
        ours = await builder.build(fabrics.allocateFabricIndex());
        fabrics.addFabric(ours);
        await ours.persist(false);
    } else if (!ours || BigInt(ours.fabricId) !== fabricId) {
        await node.close();
        throw new Error("Die Fabric mit dieser ID ist nicht gespeichert.");
    }
    await node.start();
    server = node;
    fabric = ours;
    return { node: BigInt(ours.rootNodeId).toString() };
}

function clientFor(text) {
    const id = nodeIdOf(text);
    let client = clients.get(text);
    if (client)
        return client;
    for (const peer of server.peers) {
        const address = peer.peerAddress ?? peer.maybeStateOf?.("commissioning")?.peerAddress;
        if (address && BigInt(address.nodeId) === id && address.fabricIndex === fabric.fabricIndex) {
            client = peer;
            break;
        }
    }
    if (!client)
        throw new Error(`Unbekannter Matter-Knoten ${text}.`);
    clients.set(text, client);
    return client;
}


async function openSession(params) {
    requireController();
    const id = nodeIdOf(params.node);
    const text = id.toString();
    if (commissionings.has(text) || clients.has(text))
        throw new Error(`Für Knoten ${text} läuft schon eine Kopplung.`);
    // The host parsed the code; without its numbers matter.js parses it.
    const parsed = params.passcode === undefined || params.passcode === null;
    if (parsed && typeof params.code !== "string")
        throw new Error("Kopplungscode fehlt.");
    const passcode = parsed ? undefined : integer(params.passcode, "passcode", 99999998);
    const discriminator = parsed ? undefined : integer(params.discriminator, "discriminator", params.shortDiscriminator ? 15 : 4095);
    const record = { cancelled: false, sessionSent: false, commissionAsked: false, outcome: undefined, discovery: undefined };
    commissionings.set(text, record);
    const sendSession = error => {
        if (record.sessionSent || record.cancelled)
            return;
        record.sessionSent = true;
        emit("session", { node: text, error });
    };
    const sendCommissioned = () => {
        if (record.cancelled || !record.commissionAsked || record.outcome === undefined)
            return;
        commissionings.delete(text);
        emit("commissioned", { node: text, error: record.outcome });
    };
    record.sendCommissioned = sendCommissioned;
    // matter.js runs PASE and commissioning as one; the session event goes
    // out when PASE stands and the result waits for `commission`.
    const identifiers = parsed
        ? { pairingCode: params.code }
        : params.shortDiscriminator
          ? { passcode, shortDiscriminator: discriminator }
          : { passcode, longDiscriminator: discriminator, discriminator };
    const options = {
        ...identifiers,
        nodeId: m.NodeId(id),
        fabric,
        autoSubscribe: false,
        onAttestationFailure: attestationPolicy,
        continueCommissioningAfterPase: () => {
            sendSession(null);
            return !record.cancelled;
        },
    };
    const started = Date.now();
    record.discovery = server.peers.commission(options);
    record.discovery.then(
        client => {
            console.error(`node ${text} commissioned in ${Date.now() - started} ms`);
            clients.set(text, client);
            sendSession(null);
            record.outcome = null;
            sendCommissioned();
        },
        failure => {
            console.error(`commissioning of node ${text} failed:`, errorText(failure));
            if (!record.sessionSent) {
                sendSession(errorText(failure));
                commissionings.delete(text);
                return;
            }
            record.outcome = errorText(failure);
            sendCommissioned();
        },
    );
    return null;
}

async function commission(params) {
    requireController();
    const text = nodeIdOf(params.node).toString();
    const record = commissionings.get(text);
    if (!record || !record.sessionSent)
        throw new Error(`Für Knoten ${text} besteht keine Kopplungssitzung.`);
    if (record.commissionAsked)
        throw new Error(`Knoten ${text} wird bereits gekoppelt.`);
    record.commissionAsked = true;
    queueMicrotask(record.sendCommissioned);
    return null;
}

async function cancelCommissioning(params) {
    requireController();
    const text = nodeIdOf(params.node).toString();
    const record = commissionings.get(text);
    if (!record)
        throw new Error(`Für Knoten ${text} läuft keine Kopplung.`);
    record.cancelled = true;
    commissionings.delete(text);
    record.discovery?.cancel?.(new Error("Kopplung abgebrochen."));
    return null;
}

async function read(params) {
    requireController();
    return interactions.read(clientFor(params.node), params);
}

async function subscribe(params) {
    requireController();
    return interactions.subscribe(clientFor(params.node), params);
}

export async function shutdown() {
    for (const record of commissionings.values()) {
        record.cancelled = true;
        record.discovery?.cancel?.(new Error("Bridge beendet."));
    }
    commissionings.clear();
    interactions?.closeAll();
    if (server) {
        try {
            await server.close();
        } catch (failure) {
            console.error("controller shutdown:", errorText(failure));
        }
    }
}

export const methods = {
    start,
    knownFabrics,
    createController,
    openSession,
    commission,
    cancelCommissioning,
    read,
    subscribe,
};
