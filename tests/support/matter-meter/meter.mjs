// A virtual Matter energy meter for tests: one Electrical Sensor endpoint
// with Electrical Power Measurement (active power in mW, changing every two
// seconds) and Electrical Energy Measurement (imported energy rising,
// exported energy), attested with the matter.js development certificates.
// Prints one JSON line to stdout once it is commissionable:
//   {"manual", "qr", "paa": <b64 DER of the PAA above its PAI>, "port"}
// and logs everything else to stderr. Ends on SIGTERM or when stdin closes.
// Only ever run it inside a network namespace of its own (in-matter-netns).
//   node meter.mjs [--passcode N] [--discriminator N] [--port N]
//                  [--storage DIR] [--power-mw N]
// The packages come from the bridge's own tree.
import { format, parseArgs } from "node:util";
import { fileURLToPath, pathToFileURL } from "node:url";
import { dirname, join } from "node:path";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";

const stdoutWrite = process.stdout.write.bind(process.stdout);
const toStderr = (...args) => process.stderr.write(format(...args) + "\n");
console.log = console.info = console.debug = console.warn = console.error = console.trace = toStderr;

const here = dirname(fileURLToPath(import.meta.url));
const bridge = join(here, "../../../src/platform/matter/bridge/");
// "@matter/main/endpoints" → node_modules/@matter/main/dist/esm/endpoints.js
const load = name => {
    const [scope, pkg, sub] = name.split("/");
    const file = join(bridge, "node_modules", scope, pkg, "dist/esm", `${sub ?? "index"}.js`);
    return import(pathToFileURL(file).href);
};

const { values: options } = parseArgs({
    options: {
        passcode: { type: "string", default: "20202021" },
        discriminator: { type: "string", default: "3840" },
        port: { type: "string", default: "5540" },
        storage: { type: "string" },
        "power-mw": { type: "string", default: "2300" },
    },
});

const { Environment, Logger, StorageService } = await load("@matter/main");
const environment = Environment.default;
environment.vars.set("runtime.signals", false);
Logger.destinations.default.write = text => process.stderr.write(text + "\n");
Logger.level = "info";
await load("@matter/nodejs");
const { ServerNode, Bytes } = await load("@matter/main");
const { ElectricalSensorEndpoint } = await load("@matter/main/endpoints");
const { PowerTopologyServer, ElectricalPowerMeasurementServer, ElectricalEnergyMeasurementServer } =
    await load("@matter/main/behaviors");
const { ElectricalPowerMeasurement, ElectricalEnergyMeasurement, PowerTopology } = await load(
    "@matter/main/clusters",
);
const { TestCert_PAA_NoVID_Cert } = await load("@matter/protocol");

// Nothing of the meter goes to the home folder: its own storage folder, or
// memory and a scratch folder that is removed at exit.
let scratch;
if (options.storage) {
    // matter.js reads the command line too and takes --storage as a value of
    // its own "storage" variable.
    environment.vars.set("storage", { path: options.storage });
} else {
    scratch = mkdtempSync(join(tmpdir(), "enlumo-meter-"));
    environment.vars.set("storage.path", scratch);
    environment.get(StorageService).configuredDriver = "memory";
    process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
}

let powerMw = Number(options["power-mw"]);
let importedMwh = 1_000_000;
const exportedMwh = 250_000;

const energy = (mwh) => ({ energy: mwh, startTimestamp: undefined, endTimestamp: undefined });
const accuracyRange = { rangeMin: -1_000_000_000, rangeMax: 1_000_000_000, percentMax: 100 };

const Sensor = ElectricalSensorEndpoint.with(
    PowerTopologyServer.with(PowerTopology.Feature.NodeTopology),
    ElectricalPowerMeasurementServer.with(ElectricalPowerMeasurement.Feature.AlternatingCurrent),
    ElectricalEnergyMeasurementServer.with(
        ElectricalEnergyMeasurement.Feature.ImportedEnergy,
        ElectricalEnergyMeasurement.Feature.ExportedEnergy,
        ElectricalEnergyMeasurement.Feature.CumulativeEnergy,
    ),
);

const node = await ServerNode.create({
    id: "meter",
    network: { port: Number(options.port) },
    commissioning: { passcode: Number(options.passcode), discriminator: Number(options.discriminator) },
    productDescription: { name: "Enlumo Testzähler", deviceType: 0x0510 },
    basicInformation: {
        vendorName: "Enlumo Tests",
        vendorId: 0xfff1,
        productName: "Virtual Energy Meter",
        productId: 0x8000,
        serialNumber: "meter-1",
    },
});

const sensor = await node.add(Sensor, {
    id: "sensor",
    electricalPowerMeasurement: {
        powerMode: ElectricalPowerMeasurement.PowerMode.Ac,
        numberOfMeasurementTypes: 1,
        accuracy: [
            {
                measurementType: ElectricalPowerMeasurement.MeasurementType.ActivePower,
                measured: true,
                minMeasuredValue: -1_000_000_000,
                maxMeasuredValue: 1_000_000_000,
                accuracyRanges: [accuracyRange],
            },
        ],
        activePower: powerMw,
    },
    electricalEnergyMeasurement: {
        accuracy: {
            measurementType: ElectricalPowerMeasurement.MeasurementType.ElectricalEnergy,
            measured: true,
            minMeasuredValue: 0,
            maxMeasuredValue: 1_000_000_000_000,
            accuracyRanges: [{ rangeMin: 0, rangeMax: 1_000_000_000_000, percentMax: 100 }],
        },
        cumulativeEnergyImported: energy(importedMwh),
        cumulativeEnergyExported: energy(exportedMwh),
    },
});

await node.start();

const { manualPairingCode, qrPairingCode } = node.state.commissioning.pairingCodes;
stdoutWrite(
    JSON.stringify({
        manual: manualPairingCode,
        qr: qrPairingCode,
        paa: Bytes.toBase64(TestCert_PAA_NoVID_Cert),
        port: Number(options.port),
    }) + "\n",
);

// New values every two seconds: power moves around its start value, energy
// only rises.
let step = 0;
const timer = setInterval(async () => {
    step += 1;
    powerMw = Number(options["power-mw"]) + (step % 5) * 100;
    importedMwh += 1000;
    try {
        await sensor.set({
            electricalPowerMeasurement: { activePower: powerMw },
            electricalEnergyMeasurement: { cumulativeEnergyImported: energy(importedMwh) },
        });
    } catch (failure) {
        console.error("meter update failed:", failure);
    }
}, 2000);

let stopping = false;
async function stop(why) {
    console.error("meter stopping:", why);
    if (stopping)
        return;
    stopping = true;
    clearInterval(timer);
    try {
        await node.close();
    } finally {
        process.exit(0);
    }
}
process.on("SIGTERM", () => stop("SIGTERM"));
process.stdin.on("end", () => stop("end"));
process.stdin.on("close", () => stop("close"));
process.stdin.resume();
