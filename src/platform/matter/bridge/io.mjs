// Output and the framework of the bridge: stdout carries only protocol
// lines, every console call and matter.js's own log go to stderr.
import { format } from "node:util";

const stdoutWrite = process.stdout.write.bind(process.stdout);
const toStderr = (...args) => process.stderr.write(format(...args) + "\n");
console.log = console.info = console.debug = console.warn = console.error = console.trace = toStderr;

// A broken pipe means the application is gone.
process.stdout.on("error", () => process.exit(0));

export function send(message) {
    stdoutWrite(JSON.stringify(message) + "\n");
}

export function emit(event, fields = {}) {
    send({ event, ...fields });
}

let matter; // the framework, loaded on first use
export async function framework() {
    if (!matter) {
        const { Environment } = await import("@matter/main");
        const environment = Environment.default;
        // The application owns the process's signals.
        environment.vars.set("runtime.signals", false);
        matter = await import("@matter/main");
        const { Logger } = matter;
        Logger.destinations.default.write = text => process.stderr.write(text + "\n");
        await import("@matter/nodejs");
        // The framework's debug lines would flood the application's log;
        // MATTER_LOG_LEVEL still chooses another level.
        if (process.env.MATTER_LOG_LEVEL === undefined)
            Logger.level = "notice";
    }
    return matter;
}

