// The Matter backend of Enlumo: one process per controller run, spoken to in
// JSON lines. Every request {"id", "method", "params"} is answered exactly once
// with {"id", "result"} or {"id", "error"}; unsolicited lines are
// {"event", ...}. stdout carries nothing else: matter.js and every console
// call log to stderr. The process ends when stdin closes or stdout breaks.
//
// Requests: hello, start, knownFabrics, createController, openSession,
// commission, cancelCommissioning, read, subscribe (controller.mjs); events:
// storage, session, commissioned, report. Where matter.js sets the terms:
// - matter.js runs PASE and commissioning as one operation. `session` goes out
//   once PASE stands (commissioning then goes on at once); the outcome is
//   held back and sent as `commissioned` after the host's `commission`. An
//   attestation refusal therefore always arrives as `commissioned`.
// - Storage keys are "<namespace>/<context path>/<key>" (storage.mjs), e.g.
//   "enlumo/root.operationalCredentials/fabrics". Not secret are only the
//   peers' attribute values, "enlumo/nodes.<peer>.endpoints.<n>.<cluster>/…".
//   The bridge's own key "enlumo-bridge/ca/config" (secret) keeps the root
//   certificate and the next certificate serial, never the root key. The PAA
//   trust store matter.js keeps ("certificates/…") is not sent: the roots come
//   with every `start`. A stored value that cannot be read back does not stop
//   `start`; `knownFabrics` then answers with an error.
// - The root certificate of a new fabric (rcac id 1) has no expiry date.
// - A subscription carries the number the host gave it in "subscription" (or
//   one of the bridge's own without); a sustained subscription sends
//   a `report` with an error when it goes down and reports again once
//   matter.js has it back. matter.js notices a silent device only after the
//   maximum interval the device chose.
// Secrets (root key, IPK, passcodes, pairing codes, operational keys) are
// never logged.
import { createInterface } from "node:readline";
import { readFileSync } from "node:fs";
import { framework, send } from "./io.mjs";
import { methods as controllerMethods, shutdown } from "./controller.mjs";

function packageVersion(name) {
    const file = new URL(`./node_modules/${name}/package.json`, import.meta.url);
    return JSON.parse(readFileSync(file, "utf8")).version;
}

const methods = {
    async hello() {
        await framework();
        return { node: process.versions.node, matter: packageVersion("@matter/main") };
    },
};

Object.assign(methods, controllerMethods);

async function handle(line) {
    let request;
    try {
        request = JSON.parse(line);
    } catch {
        send({ id: null, error: "unreadable request" });
        return;
    }
    const id = request?.id ?? null;
    const method = typeof request?.method === "string" ? methods[request.method] : undefined;
    if (id === null || !Object.hasOwn(methods, request?.method ?? "") || !method) {
        send({ id, error: `unknown method ${JSON.stringify(request?.method ?? null)}` });
        return;
    }
    try {
        const result = await method(request.params ?? {});
        send({ id, result: result ?? null });
    } catch (failure) {
        send({ id, error: String(failure?.message ?? failure) });
    }
}

const input = createInterface({ input: process.stdin, crlfDelay: Infinity });
const pending = new Set();
input.on("line", line => {
    if (line.trim() === "")
        return;
    const work = handle(line).finally(() => pending.delete(work));
    pending.add(work);
});
input.on("close", async () => {
    try {
        await Promise.allSettled([...pending]);
        await shutdown();
    } finally {
        process.exit(0);
    }
});
