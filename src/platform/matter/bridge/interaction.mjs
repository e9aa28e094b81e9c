// Reads and subscriptions on a commissioned node. Reports go to the host as
// {endpoint, cluster, attribute, tlv} (the value as Matter TLV) or with an
// error in place of the value.
import { emit } from "./io.mjs";
import { b64, errorText, integer } from "./values.mjs";

// How long a read or the setting up of a subscription may take.
const ANSWER_TIME = 60_000;
const deadline = () => AbortSignal.timeout(ANSWER_TIME);

function established(subscription) {
    if (subscription.active?.value === true)
        return Promise.resolve(true);
    return new Promise(resolve => {
        const timer = setTimeout(() => finish(false), ANSWER_TIME);
        const observer = active => {
            if (active)
                finish(true);
        };
        const finish = result => {
            clearTimeout(timer);
            subscription.active?.off?.(observer);
            resolve(result);
        };
        subscription.active?.on?.(observer);
    });
}


export function makeInteractions({ m, p, encodeTlv }) {
    const subscriptions = new Map(); // our subscription number → matter.js subscription
    let nextSubscription = 1;
    const used = new Set();

    function attributePath(params, wildcardEndpoint) {
        const path = {
            clusterId: integer(params.cluster, "cluster", 0xffffffff),
        };
        if (params.endpoint !== null && params.endpoint !== undefined)
            path.endpointId = integer(params.endpoint, "endpoint", 0xffff);
        else if (!wildcardEndpoint)
            throw new Error("Endpunkt fehlt.");
        if (params.attribute !== null && params.attribute !== undefined)
            path.attributeId = integer(params.attribute, "attribute", 0xffffffff);
        return path;
    }

    async function collect(result, into) {
        for await (const chunk of result) {
            for await (const report of chunk) {
                const path = report.path ?? {};
                const where = { endpoint: path.endpointId, cluster: path.clusterId, attribute: path.attributeId };
                if (report.kind === "attr-value") {
                    let tlv;
                    try {
                        tlv = b64(encodeTlv(path.clusterId, path.attributeId, report.value));
                    } catch (failure) {
                        into.push({ ...where, error: errorText(failure) });
                        continue;
                    }
                    into.push({ ...where, tlv });
                } else if (report.kind === "attr-status") {
                    into.push({ ...where, error: `Status ${report.status}${report.clusterStatus === undefined ? "" : ` (${report.clusterStatus})`}` });
                }
            }
        }
        return into;
    }

    async function read(client, params) {
        const path = attributePath(params, true);
        const request = { ...p.Read({ attributes: [path] }), includeKnownVersions: true, abort: deadline() };
        try {
            return await collect(client.interaction.read(request), []);
        } catch (failure) {
            if (request.abort.aborted)
                throw new Error("Das Gerät hat nicht innerhalb von 60 Sekunden geantwortet.");
            throw failure;
        }
    }

    async function subscribe(client, params) {
        const path = attributePath({ ...params, attribute: null }, false);
        const min = integer(params.min, "min", 3600);
        const max = integer(params.max, "max", 3600);
        if (max < min)
            throw new Error("Ungültige Berichtsintervalle.");
        // The host names the subscription, so that reports arriving before
        // the answer already find their way.
        const number =
            params.subscription === undefined || params.subscription === null
                ? nextSubscription++
                : integer(params.subscription, "subscription", Number.MAX_SAFE_INTEGER);
        if (used.has(number))
            throw new Error("Abonnementnummer bereits vergeben.");
        used.add(number);
        const request = {
            ...p.Subscribe({
                attributes: [path],
                keepSubscriptions: params.replace !== true,
                minIntervalFloor: m.Seconds(min),
                maxIntervalCeiling: m.Seconds(max),
            }),
            includeKnownVersions: true,
            sustain: params.resubscribe === true,
            updated: async data => {
                try {
                    const reports = await collect(data, []);
                    if (reports.length)
                        emit("report", { subscription: number, reports });
                } catch (failure) {
                    emit("report", { subscription: number, error: errorText(failure) });
                }
            },
            closed: () => {
                if (subscriptions.has(number)) {
                    subscriptions.delete(number);
                    emit("report", { subscription: number, error: "Abonnement beendet." });
                }
            },
        };
        const subscription = await client.interaction.subscribe({ ...request, abort: request.sustain ? undefined : deadline() });
        // A sustained subscription is handed back before it stands; the answer
        // waits until it does, so a device that is not there is an error here.
        if (request.sustain && !(await established(subscription))) {
            subscription.close();
            throw new Error("Das Gerät antwortet nicht; Abonnement nicht eingerichtet.");
        }
        console.error(`subscription ${number} to ${params.node}/${path.endpointId}/${path.clusterId}: max interval ${subscription.maxInterval} s`);
        subscriptions.set(number, subscription);
        subscription.inactive?.on?.(inactive => {
            if (inactive && subscriptions.has(number))
                emit("report", { subscription: number, error: "Verbindung zum Gerät verloren; Abonnement wird erneuert." });
        });
        return { subscription: number };
    }

    function closeAll() {
        for (const subscription of subscriptions.values())
            subscription.close?.();
        subscriptions.clear();
    }

    return { read, subscribe, closeAll };
}
