// The Matter bridge spoken to over its JSON lines, against the virtual energy
// meter of tests/support/matter-meter, inside a network namespace of its own
// (run through tests/support/in-matter-netns). Exits 77 when Node.js or the
// bridge's packages are missing.
//   node bridge-protocol.mjs
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { generateKeyPairSync, randomBytes, randomInt } from "node:crypto";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";

const root = join(dirname(fileURLToPath(import.meta.url)), "../../..");
const bridgeScript = join(root, "src/platform/matter/bridge/bridge.mjs");
const meterScript = join(root, "tests/support/matter-meter/meter.mjs");
const [major, minor] = process.versions.node.split(".").map(Number);
if (major < 20 || (major === 20 && minor < 19) ||
    !existsSync(join(root, "src/platform/matter/bridge/node_modules/@matter/main/package.json"))) {
    console.log("SKIP: Node.js 20.19 or the Matter bridge packages are missing");
    process.exit(77);
}
if (process.env.MATTER_MDNS_NETWORKINTERFACE !== "lo") {
    console.error("run this test through tests/support/in-matter-netns");
    process.exit(2);
}

const TIMEOUT = 90_000;
let failures = 0;
const children = new Set();

function fail(message) {
    throw new Error(message);
}
function check(condition, message) {
    if (!condition)
        fail(message);
}

// A child speaking JSON lines on stdout; its stderr is kept for a failure.
class Child {
    constructor(name, script, args = []) {
        this.name = name;
        this.lines = [];
        this.waiters = [];
        this.log = [];
        this.process = spawn(process.execPath, [script, ...args], { stdio: ["pipe", "pipe", "pipe"] });
        children.add(this);
        this.exited = new Promise(resolve => this.process.on("exit", code => {
            children.delete(this);
            resolve(code);
        }));
        createInterface({ input: this.process.stdout }).on("line", line => {
            let message;
            try {
                message = JSON.parse(line);
            } catch {
                this.failure = `${name} wrote a line that is not JSON: ${line}`;
                return;
            }
            this.lines.push(message);
            for (const waiter of [...this.waiters])
                waiter();
        });
        createInterface({ input: this.process.stderr }).on("line", line => {
            this.log.push(line);
        });
    }

    // The first line (from `from` on) that matches; waits for it.
    next(predicate, what, from = 0) {
        return new Promise((resolve, reject) => {
            const look = () => {
                if (this.failure)
                    return finish(() => reject(new Error(this.failure)));
                const index = this.lines.findIndex((line, i) => i >= from && predicate(line));
                if (index >= 0)
                    finish(() => resolve(this.lines[index]));
            };
            const timer = setTimeout(() => finish(() => reject(new Error(`${this.name}: no ${what} within ${TIMEOUT / 1000} s`))), TIMEOUT);
            const finish = settle => {
                clearTimeout(timer);
                this.waiters = this.waiters.filter(w => w !== look);
                settle();
            };
            this.waiters.push(look);
            look();
        });
    }

    close() {
        this.process.stdin.end();
        return this.exited;
    }

    kill() {
        this.process.kill("SIGTERM");
        return this.exited;
    }
}

class Bridge extends Child {
    constructor() {
        super("bridge", bridgeScript);
        this.nextId = 1;
    }

    async call(method, params = {}) {
        const id = this.nextId++;
        this.process.stdin.write(JSON.stringify({ id, method, params }) + "\n");
        const answer = await this.next(line => line.id === id, `answer to ${method}`);
        return answer;
    }

    async result(method, params = {}) {
        const answer = await this.call(method, params);
        check(!("error" in answer), `${method} failed: ${answer.error}`);
        return answer.result;
    }

    event(name, predicate = () => true, from = 0) {
        return this.next(line => line.event === name && predicate(line), `${name} event`, from);
    }

    storage() {
        const kept = {};
        for (const line of this.lines) {
            if (line.event !== "storage")
                continue;
            if (line.value === null)
                delete kept[line.key];
            else
                kept[line.key] = line.value;
        }
        return kept;
    }
}

async function startMeter(port, discriminator, passcode) {
    const meter = new Child("meter", meterScript, [
        "--port", String(port), "--discriminator", String(discriminator), "--passcode", String(passcode),
        "--power-mw", "2300",
    ]);
    const info = await meter.next(line => typeof line.manual === "string", "pairing line");
    check(/^[0-9]{11}$/.test(info.manual) && info.qr.startsWith("MT:") && info.port === port,
        `unexpected meter line ${JSON.stringify(info)}`);
    return { meter, info, discriminator, passcode };
}

// Matter TLV, as much as the attributes here need: numbers, booleans, null,
// strings, structures, arrays and lists (tags kept as context numbers).
function decodeTlv(bytes) {
    let at = 0;
    const take = n => {
        check(at + n <= bytes.length, "TLV ends early");
        const slice = bytes.subarray(at, at + n);
        at += n;
        return slice;
    };
    const uint = n => take(n).reduceRight((value, byte) => value * 256n + BigInt(byte), 0n);
    function element() {
        const control = take(1)[0];
        const type = control & 0x1f;
        const tagForm = control >> 5;
        let tag;
        if (tagForm === 1)
            tag = take(1)[0];
        else if (tagForm !== 0)
            fail(`TLV tag form ${tagForm} not expected here`);
        if (type === 0x18)
            return { end: true };
        let value;
        if (type <= 0x03) {
            const n = 1 << type;
            let v = uint(n);
            if (v >= 1n << BigInt(8 * n - 1))
                v -= 1n << BigInt(8 * n);
            value = v;
        } else if (type <= 0x07) {
            value = uint(1 << (type - 4));
        } else if (type === 0x08 || type === 0x09) {
            value = type === 0x09;
        } else if (type === 0x14) {
            value = null;
        } else if (type >= 0x0c && type <= 0x13) {
            const length = Number(uint(1 << ((type - 0x0c) & 3)));
            const raw = take(length);
            value = type < 0x10 ? Buffer.from(raw).toString("utf8") : raw;
        } else if (type === 0x15 || type === 0x16 || type === 0x17) {
            const items = [];
            for (;;) {
                const item = element();
                if (item.end)
                    break;
                items.push(item);
            }
            value = type === 0x15 ? Object.fromEntries(items.map(item => [item.tag, item.value])) : items.map(item => item.value);
        } else {
            fail(`TLV type ${type} not expected here`);
        }
        return { tag, value };
    }
    const { value } = element();
    check(at === bytes.length, "TLV has bytes after its element");
    return value;
}

const show = value => JSON.stringify(value, (_, v) => (typeof v === "bigint" ? v.toString() : v));
const tlvOf = report => decodeTlv(new Uint8Array(Buffer.from(report.tlv, "base64")));

function rootIdentity() {
    const { privateKey } = generateKeyPairSync("ec", { namedCurve: "prime256v1" });
    const jwk = privateKey.export({ format: "jwk" });
    const raw = name => Buffer.from(jwk[name], "base64url");
    return {
        fabric: (BigInt(randomInt(1, 2 ** 47)) * 65536n + 7n).toString(),
        ipk: randomBytes(16).toString("base64"),
        vendor: 0xfff1,
        rootKey: raw("d").toString("base64"),
        rootPublicKey: Buffer.concat([Buffer.from([4]), raw("x"), raw("y")]).toString("base64"),
    };
}

const newNodeId = () => (BigInt(randomInt(1, 2 ** 47)) * 1000n + 1n).toString();

function sessionParams(node, meter) {
    return {
        node,
        code: meter.info.manual,
        passcode: meter.passcode,
        discriminator: meter.discriminator >> 8,
        shortDiscriminator: true,
    };
}

// Opens a session and commissions; resolves to the error text of the first
// event that carries one, or null when the node is commissioned.
async function pair(bridge, node, meter) {
    const from = bridge.lines.length;
    await bridge.result("openSession", sessionParams(node, meter));
    const session = await bridge.event("session", line => line.node === node, from);
    if (session.error !== null)
        return session.error;
    await bridge.result("commission", { node });
    const done = await bridge.event("commissioned", line => line.node === node, from);
    return done.error;
}

async function waitReport(bridge, subscription, cluster, attribute, from) {
    const event = await bridge.event("report", line => line.subscription === subscription &&
        (line.error !== undefined || line.reports.some(r => r.cluster === cluster && r.attribute === attribute)), from);
    check(event.error === undefined, `subscription ${subscription} failed: ${event.error}`);
    return event.reports.find(r => r.cluster === cluster && r.attribute === attribute);
}

async function startBridge(paa, allowTestCertificates, stored = {}) {
    const bridge = new Bridge();
    await bridge.result("start", { storage: stored, paa, allowTestCertificates });
    return bridge;
}

// Commissioning, the endpoint scan, reports, and a restart from what the
// storage events handed over.
async function commissionReadSubscribeRestart() {
    const { meter, info, ...rest } = await startMeter(5541, 0xf01, 20202021);
    const device = { meter, info, ...rest };
    const identity = rootIdentity();
    const bridge = await startBridge([info.paa], true);
    check(JSON.stringify(await bridge.result("knownFabrics")) === "[]", "a fresh storage knows no fabric");
    const second = await bridge.call("start", { storage: {}, paa: [], allowTestCertificates: true });
    check(typeof second.error === "string", "a second start is refused");

    const own = await bridge.result("createController", { newFabric: true, ...identity });
    check(/^[0-9]+$/.test(own.node), `controller node id ${JSON.stringify(own)}`);

    const node = newNodeId();
    const began = Date.now();
    const error = await pair(bridge, node, device);
    check(error === null, `commissioning failed: ${error}`);
    console.log(`commissioned in ${Date.now() - began} ms`);

    const descriptor = await bridge.result("read", { node, endpoint: null, cluster: 29, attribute: 1 });
    const lists = new Map(descriptor.filter(r => r.tlv).map(r => [r.endpoint, tlvOf(r).map(Number)]));
    check(descriptor.every(r => r.cluster === 29 && r.attribute === 1), "the read returns only the server lists");
    const energy = [...lists].filter(([, clusters]) => clusters.includes(144) && clusters.includes(145));
    check(energy.length === 1 && lists.has(0) && !lists.get(0).includes(144),
        `server lists ${JSON.stringify([...lists])}`);
    const endpoint = energy[0][0];

    const subscribedAt = Date.now();
    const from = bridge.lines.length;
    const power = await bridge.result("subscribe", { node, endpoint, cluster: 144, min: 1, max: 10, replace: false, resubscribe: true });
    const meterSub = await bridge.result("subscribe", { node, endpoint, cluster: 145, min: 1, max: 10, replace: false, resubscribe: true });
    check(power.subscription !== meterSub.subscription, "each subscription has its own number");
    const watts = await waitReport(bridge, power.subscription, 144, 8, from);
    console.log(`first power report after ${Date.now() - subscribedAt} ms`);
    const mw = Number(tlvOf(watts));
    check(mw >= 2300 && mw <= 2700 && watts.endpoint === endpoint, `active power ${mw} mW`);
    const imported = await waitReport(bridge, meterSub.subscription, 145, 1, from);
    const importedMwh = Number(tlvOf(imported)[0]);
    check(importedMwh >= 1_000_000, `imported energy ${show(tlvOf(imported))}`);
    const exported = await waitReport(bridge, meterSub.subscription, 145, 2, from);
    check(Number(tlvOf(exported)[0]) === 250_000, "exported energy");
    // A later report carries a value that moved on.
    const later = bridge.lines.length;
    const rising = await bridge.event("report", line => line.subscription === meterSub.subscription &&
        line.reports?.some(r => r.attribute === 1 && Number(tlvOf(r)[0]) > importedMwh), later);
    check(rising, "the imported energy rises");

    check(bridge.lines.filter(l => l.event === "storage").every(l => typeof l.secret === "boolean"),
        "every storage event says whether it is secret");
    const exitCode = await bridge.close();
    check(exitCode === 0, `bridge exit code ${exitCode}`);
    const stored = bridge.storage();
    check(Object.keys(stored).length > 0, "the bridge handed its storage over");
    const text = JSON.stringify(bridge.lines.concat(bridge.log));
    check(!text.includes(identity.rootKey), "the root key never leaves the bridge");
    const log = bridge.log.join("\n");
    for (const [name, secret] of [["IPK", identity.ipk], ["passcode", String(device.passcode)], ["pairing code", info.manual]])
        check(!log.includes(secret), `the ${name} is not logged`);

    // A new process from the stored keys: the same fabric, no commissioning.
    const again = await startBridge([info.paa], true, stored);
    const fabrics = await again.result("knownFabrics");
    check(fabrics.includes(identity.fabric), `known fabrics ${JSON.stringify(fabrics)}`);
    const wrongKey = rootIdentity();
    const refused = await again.call("createController", { newFabric: false, ...identity, rootKey: wrongKey.rootKey, rootPublicKey: wrongKey.rootPublicKey });
    check(typeof refused.error === "string", "another root key does not open the stored fabric");
    await again.result("createController", { newFabric: false, ...identity });
    const sub = await again.result("subscribe", { node, endpoint, cluster: 145, min: 1, max: 10, replace: false, resubscribe: true });
    await waitReport(again, sub.subscription, 145, 1, 0);
    check(await again.close() === 0, "second bridge exit code");

    // Fabric records that cannot be read back are an error, not an empty list.
    const fabricsKey = Object.keys(stored).find(key => key.endsWith("/fabrics/fabrics"));
    check(fabricsKey !== undefined, `no fabric records among ${show(Object.keys(stored))}`);
    const damaged = await startBridge([info.paa], true, { ...stored, [fabricsKey]: "{" });
    const unreadable = await damaged.call("knownFabrics");
    check(typeof unreadable.error === "string", `knownFabrics over damaged records: ${show(unreadable)}`);
    check(await damaged.close() === 0, "third bridge exit code");
    meter.kill();
}

// Device attestation stays in force: a PAA list without the meter's PAA, and
// the development PAA while test certificates are not allowed.
async function attestationRefused(name, paa, allowTestCertificates, port, discriminator) {
    const device = await startMeter(port, discriminator, 20202022);
    const bridge = await startBridge(paa(device.info), allowTestCertificates);
    await bridge.result("createController", { newFabric: true, ...rootIdentity() });
    // A cancelled commissioning (of a device nobody offers) sends nothing.
    const cancelled = newNodeId();
    await bridge.result("openSession", { node: cancelled, code: "", passcode: 20202023, discriminator: 1, shortDiscriminator: true });
    await bridge.result("cancelCommissioning", { node: cancelled });
    check(typeof (await bridge.call("commission", { node: cancelled })).error === "string", `${name}: commission after cancel`);
    const error = await pair(bridge, newNodeId(), device);
    console.log(`${name}: ${error}`);
    check(typeof error === "string" && /attest/i.test(error), `${name}: commissioning ended with ${show(error)}`);
    check(!bridge.lines.some(line => line.node === cancelled), `${name}: events for a cancelled commissioning`);
    check(await bridge.close() === 0, `${name}: bridge exit code`);
    device.meter.kill();
}

const attestationRefusedWithoutPaa = () =>
    attestationRefused("PAA not in the list", () => [], true, 5542, 0xb02);
const attestationRefusesTestCertificates = () =>
    attestationRefused("test certificates refused", info => [info.paa], false, 5543, 0x703);

// The cases are independent (own meters, ports and short discriminators), so they
// run side by side: starting matter.js costs seconds of CPU per process.
const tests = [commissionReadSubscribeRestart, attestationRefusedWithoutPaa, attestationRefusesTestCertificates];
const results = await Promise.allSettled(tests.map(test => test()));
results.forEach((result, i) => {
    if (result.status === "fulfilled") {
        console.log(`PASS ${tests[i].name}`);
    } else {
        failures += 1;
        console.log(`FAIL ${tests[i].name}: ${result.reason?.message ?? result.reason}`);
    }
});
if (failures) {
    for (const child of children) {
        console.log(`--- last log of ${child.name}`);
        console.log(child.log.slice(-60).join("\n"));
    }
}
await Promise.all([...children].map(child => child.kill()));
process.exit(failures ? 1 : 0);
