// The Matter backend of Enlumo: one process per controller run, spoken to in
// JSON lines. Every request {"id", "method", "params"} is answered exactly once
// with {"id", "result"} or {"id", "error"}; unsolicited lines are
// {"event", ...}. stdout carries nothing else: matter.js and every console
// call log to stderr. The process ends when stdin closes or stdout breaks.
import { createInterface } from "node:readline";
import { format } from "node:util";
import { readFileSync } from "node:fs";

const stdoutWrite = process.stdout.write.bind(process.stdout);
const toStderr = (...args) => process.stderr.write(format(...args) + "\n");
console.log = console.info = console.debug = console.warn = console.error = console.trace = toStderr;

// A broken pipe means the application is gone.
process.stdout.on("error", () => process.exit(0));

function send(message) {
    stdoutWrite(JSON.stringify(message) + "\n");
}

export function emit(event, fields = {}) {
    send({ event, ...fields });
}

let matter; // the framework, loaded on first use
async function framework() {
    if (!matter) {
        const { Environment } = await import("@matter/main");
        const environment = Environment.default;
        // The application owns the process's signals.
        environment.vars.set("runtime.signals", false);
        matter = await import("@matter/main");
        const { Logger } = matter;
        Logger.destinations.default.write = text => process.stderr.write(text + "\n");
        await import("@matter/nodejs");
    }
    return matter;
}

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

export function registerMethods(more) {
    Object.assign(methods, more);
}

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
        await methods.shutdown?.();
    } finally {
        process.exit(0);
    }
});
