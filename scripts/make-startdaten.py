#!/usr/bin/env python3
"""Writes the start data of the five energy feeds to resources/Startdaten/.

The files are what a new installation shows before its first successful
fetch: two years of plausible days for a 9.9 kWp house plant and a 2 kWp
studio plant in Belgium, the history of the wallbox that broke down in May
2025, and the car charger that replaced it. The output is committed; run this
only to change it. Deterministic: the same script writes the same bytes.

    scripts/make-startdaten.py [output folder]
"""

import datetime as dt
import json
import math
import pathlib
import random
import sys
from zoneinfo import ZoneInfo

BRUSSELS = ZoneInfo("Europe/Brussels")
FIRST_DAY = dt.date(2024, 10, 26)
LAST_DAY = dt.date(2026, 10, 25)
# The moment the feeds were last read for these files.
TAKEN = dt.datetime(2026, 10, 25, 23, 58, 2, tzinfo=BRUSSELS)

WALLBOX_BROKE = dt.date(2025, 5, 17)  # last session of the retired wallbox
CHARGER_INSTALLED = dt.date(2025, 6, 6)  # first session of the car charger

HOUSE_KWP = 9.9
STUDIO_KWP = 2.0
HOUSE_BEFORE_KWH = 31412.7  # yield since May 2021, before the first day here
STUDIO_BEFORE_KWH = 2071.35  # since September 2023

# Days a feed did not report (logger update, inverter gateway offline).
HOUSE_GAPS = {dt.date(2026, 3, 3)}
STUDIO_GAPS = {dt.date(2025, 8, 12), dt.date(2025, 8, 13), dt.date(2025, 8, 14)}


def days():
    day = FIRST_DAY
    while day <= LAST_DAY:
        yield day
        day += dt.timedelta(days=1)


def local(day, hour, minute, second=0):
    return dt.datetime(day.year, day.month, day.day, hour, minute, second, tzinfo=BRUSSELS)


def stamp(moment):
    return moment.isoformat(timespec="seconds")


def clear_sky_per_kwp(day):
    """kWh per kWp on a cloudless day: about 6.5 in June, 1.35 in December."""
    doy = day.timetuple().tm_yday
    return 3.95 + 2.6 * math.cos(2 * math.pi * (doy - 172) / 365.25)


def weather(rng):
    """The share of the clear-sky yield per day: spells of sun, mixed and grey days."""
    shares = {}
    state = "mixed"
    snow = 0
    for day in days():
        summer = (1 + math.cos(2 * math.pi * (day.timetuple().tm_yday - 172) / 365.25)) / 2
        if rng.random() > 0.55:
            sunny = 0.20 + 0.18 * summer
            overcast = 0.50 - 0.25 * summer
            draw = rng.random()
            state = "sunny" if draw < sunny else "overcast" if draw < sunny + overcast else "mixed"
        if day.month in (12, 1, 2) and snow == 0 and rng.random() < 0.012:
            snow = rng.randint(2, 4)
        if snow:
            snow -= 1
            shares[day] = rng.uniform(0.01, 0.06)
        elif state == "sunny":
            shares[day] = rng.uniform(0.82, 1.0)
        elif state == "mixed":
            shares[day] = rng.uniform(0.45, 0.80)
        else:
            shares[day] = rng.uniform(0.08, 0.35)
    return shares


def house_and_studio(rng, shares):
    house, studio = {}, {}
    for day in days():
        clear = clear_sky_per_kwp(day)
        share = shares[day]
        if day not in HOUSE_GAPS:
            house[day] = round(HOUSE_KWP * clear * share * rng.gauss(1.0, 0.02), 3)
        if day not in STUDIO_GAPS:
            # The studio roof is steeper and faces south-west: less in summer,
            # shaded by the neighbour's tree in winter; its clouds differ a little.
            summer = (1 + math.cos(2 * math.pi * (day.timetuple().tm_yday - 172) / 365.25)) / 2
            orientation = 0.86 + 0.07 * summer
            local_share = min(1.0, max(0.0, share * rng.gauss(1.0, 0.06)))
            studio[day] = round(STUDIO_KWP * clear * orientation * local_share, 2)
    return house, studio


def charging_days(rng, first, last, per_week):
    day = first
    while day <= last:
        if rng.random() < per_week / 7:
            yield day
        day += dt.timedelta(days=1)


def wallbox_sessions(rng):
    sessions = []
    for day in charging_days(rng, FIRST_DAY, WALLBOX_BROKE - dt.timedelta(days=1), 2.6):
        winter = day.month in (11, 12, 1, 2, 3)
        for _ in range(2 if rng.random() < 0.06 else 1):
            start = local(day, rng.randint(17, 21), rng.randint(0, 59), rng.randint(0, 59))
            energy = round(rng.uniform(18, 38) if winter else rng.uniform(11, 30), 2)
            sessions.append({
                "date": start.strftime("%Y-%m-%d %H:%M:%S"),
                "added_energy": energy,
                "charging_time": int(energy / 7.2 * 3600),
            })
    sessions.sort(key=lambda s: s["date"])
    # The wallbox broke down during this one.
    sessions.append({"date": f"{WALLBOX_BROKE} 19:12:44", "added_energy": 3.12, "charging_time": 1561})
    return {"charger": "Pulsar Plus", "charging_sessions": sessions}


def charger_sessions(rng, shares):
    sessions = []
    for day in charging_days(rng, CHARGER_INSTALLED, LAST_DAY - dt.timedelta(days=1), 3.0):
        summer = day.month in (4, 5, 6, 7, 8, 9)
        # On sunny days in summer the car charges at noon from the roof.
        if summer and shares[day] > 0.6:
            start = local(day, rng.randint(10, 12), rng.randint(0, 59), rng.randint(0, 59))
            power = rng.uniform(4.0, 7.5)
        else:
            start = local(day, rng.randint(17, 21), rng.randint(0, 59), rng.randint(0, 59))
            power = rng.uniform(10.2, 11.0)
        energy = round(rng.uniform(9, 24) if summer else rng.uniform(16, 36), 2)
        duration = int(energy / power * 3600)
        sessions.append({
            "id": "wc3-" + start.strftime("%Y%m%d-%H%M%S"),
            "start_time_local": stamp(start),
            "end_time_local": stamp(start + dt.timedelta(seconds=duration)),
            "energy_kwh": energy,
            "duration_s": duration,
            "max_power_kw": round(power, 2),
        })
    return sessions


def dump(value, depth=0, expand=2):
    """JSON with the outer levels on lines of their own and the inner ones compact."""
    if depth >= expand or not isinstance(value, (dict, list)) or not value:
        return json.dumps(value, ensure_ascii=False, separators=(", ", ": "))
    pad, inner = "  " * depth, "  " * (depth + 1)
    if isinstance(value, dict):
        items = [f"{inner}{json.dumps(k)}: {dump(v, depth + 1, expand)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    items = [inner + dump(v, depth + 1, expand) for v in value]
    return "[\n" + ",\n".join(items) + "\n" + pad + "]"


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "resources" / "Startdaten"
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20261026)
    shares = weather(rng)
    house, studio = house_and_studio(rng, shares)
    updated = stamp(TAKEN.replace(minute=55, second=0))

    fronius = {
        "daily": {str(day): {"total": kwh} for day, kwh in house.items()},
        "lifetime": round(HOUSE_BEFORE_KWH + sum(house.values()), 3),
        "meta": {"updated": updated, "inverter": "Fronius Symo GEN24 10.0 Plus", "unit": "kWh"},
    }
    aps = {
        "generation": {
            "lifetime": round(STUDIO_BEFORE_KWH + sum(studio.values()), 2),
            "this_day": {str(day): kwh for day, kwh in studio.items()},
        },
        "meta": {"updated": updated, "system": "APsystems EZ1-M", "unit": "kWh"},
    }
    pulsar = wallbox_sessions(rng)
    sessions = charger_sessions(rng, shares)
    history = {
        "schema": "tesla_charger_history_v1",
        "generated_at_local": stamp(TAKEN.replace(second=4)),
        "sessions": sessions,
        "active_session": None,
    }
    last = sessions[-1]
    # Two short test charges at installation are in the counter, not in the history.
    lifetime_wh = round((sum(s["energy_kwh"] for s in sessions) + 1.84) * 1000)
    charger = {
        "summary": {"ok": True, "model": "Wall Connector Gen 3", "errors": []},
        "vitals": {
            "contactor_closed": False, "vehicle_connected": True, "session_s": 0,
            "grid_v": 231.4, "grid_hz": 49.98, "vehicle_current_a": 0.0,
            "pcba_temp_c": 14.2, "handle_temp_c": 9.8, "mcu_temp_c": 21.5,
            "session_energy_wh": round(last["energy_kwh"] * 1000), "evse_state": 4, "current_alerts": [],
        },
        "lifetime": {
            "contactor_cycles": len(sessions) + 2, "charge_starts": len(sessions) + 2,
            "energy_wh": lifetime_wh, "uptime_s": int((TAKEN - local(CHARGER_INSTALLED, 9, 30)).total_seconds()),
            "charging_time_s": sum(s["duration_s"] for s in sessions) + 1260,
        },
        "derived": {
            "lifetime_energy_kwh": round(lifetime_wh / 1000, 3),
            "estimated_power_kw": 0.0,
            "session_energy_kwh": last["energy_kwh"],
        },
        "collector": {"started_at_local": stamp(TAKEN), "finished_at_local": stamp(TAKEN.replace(second=4))},
    }

    files = {
        "house.json": dump(fronius),
        "studio.json": dump(aps, expand=3),
        "pulsar.json": dump(pulsar),
        "tesla.json": dump(charger, expand=1),
        "teslaHistory.json": dump(history),
    }
    for name, text in files.items():
        (out / name).write_text(text + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
