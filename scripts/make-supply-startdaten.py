#!/usr/bin/env python3
"""Writes the supply start data to resources/Startdaten/.

- cociter-seed.json: a tariff-index feed document with the completed BELIX
  months from January 2021 to October 2026 and the supplier's June and August
  2026 tariff cards, the first source of published months.
- supply-history.json: the supply history seed (revision 2) with the
  household's contracts from July 2021 to June 2026, the reviewed card of the
  renewal on 2026-07-01 and the RLP0N monthly weights 2021 to 2026.

Both are plausible example data, not researched figures. The output is
committed; run this only to change it. Deterministic: the same script writes
the same bytes.

    scripts/make-supply-startdaten.py [output folder]
"""

import json
import math
import pathlib
import sys
import uuid

NAMESPACE = uuid.UUID("9b1f3c52-6a0e-4d7b-8f21-3e5c7a9d0b64")
WEBSITE = "https://lieferant.home.arpa"
RENEWAL = "2026-07-01"
HOUSE_KVA = 8.0
SOURCE = "Beispieldaten"

# RLP0N 2026, the configuration's default weights.
WEIGHTS_2026 = [0.1174945521, 0.099633491, 0.0953002042, 0.0757343933, 0.0656613455, 0.05859318,
                0.0603900233, 0.063478735, 0.0667125789, 0.0833035442, 0.0986632651, 0.1150346874]


def uid(name):
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def belix(year, month):
    """€/MWh: a calm level with the 2022 price crisis and a winter bump."""
    t = (year - 2021) * 12 + (month - 1)
    level = 55 + 25 * math.cos((month - 1) / 12 * 2 * math.pi)
    crisis = 260 * math.exp(-((t - 19) / 5.0) ** 2)
    return round(level + crisis + 4 * math.sin(t * 1.7), 2)


def months(first, last):
    year, month = first
    while (year, month) <= last:
        yield year, month
        month += 1
        if month == 13:
            year, month = year + 1, 1


def weights():
    result = {}
    for year in range(2021, 2027):
        if year == 2026:
            shares = WEIGHTS_2026
        else:
            raw = [w * (1 + 0.02 * math.sin(year * 3.1 + m)) for m, w in enumerate(WEIGHTS_2026)]
            total = sum(raw)
            shares = [round(w / total, 10) for w in raw]
        for m, share in enumerate(shares, start=1):
            result[f"{year}-{m:02d}"] = share
    return result


def component(contract, code, name, category, kind, value, start, end, source, **extra):
    part = {
        "id": uid(f"{contract}/{code}/{start}"),
        "code": code,
        "name": name,
        "from": start,
        "until": end,
        "source": source,
        "category": category,
        "kind": kind,
        "value": value,
        "coefficient": 0.075,
        "quota": 0.4,
        "vat": 0.06,
        "inclusive": True,
        "register": "Eintarif",
    }
    part.update(extra)
    return part


def components(name, start, end, source, scale):
    """The eleven cost items of a COCITER contract, rates scaled by year."""
    return [
        component(name, "energy", "Energielieferung", "Energie", "Indexiert (ct/kWh)", 5.0, start, end, source,
                  inclusive=False, cap=26.5),
        component(name, "renewable", "Erneuerbare Energien", "Energie", "€/Zertifikat", round(70.0 * scale, 2),
                  start, end, source, inclusive=False),
        component(name, "transport", "Transport", "Netz", "€/kWh", round(0.0274252 * scale, 7), start, end,
                  source),
        component(name, "distribution", "ORES Verteilung", "Netz", "€/kWh", round(0.1198 * scale, 5), start, end,
                  source),
        component(name, "energyTax", "Energiebeitrag", "Steuern", "€/kWh", 0.00204167, start, end, source),
        component(name, "excise", "Sonderakzise (bis 20.000 kWh)", "Steuern", "€/kWh", round(0.0503288 * scale, 7),
                  start, end, source),
        component(name, "connection", "Anschlussbeitrag", "Steuern", "€/kWh", 0.00075, start, end, source, vat=0),
        component(name, "subscription", "Abonnement", "Fixkosten", "€/Jahr", round(53.0 * scale, 2), start, end,
                  source),
        component(name, "networkFixed", "ORES fester Anteil", "Fixkosten", "€/Jahr", round(14.1 * scale, 2), start,
                  end, source),
        component(name, "pvFee", "PV-Pauschale Haus", "Fixkosten", "€/kVA/Jahr", round(37.1 * scale, 2), start, end,
                  source),
        component(name, "prosumer", "Prosumer Haus", "Fixkosten", "€/kVA/Jahr", round(85.84 * scale, 2), start, end,
                  source),
    ]


def contract(name, start, end, card_month, active, note, source, scale):
    return {
        "id": uid(name),
        "supplier": "COCITER",
        "product": "RCVar YMR Coop",
        "cardMonth": card_month,
        "from": start,
        "until": end,
        "meter": "Eintarif",
        "network": "ORES",
        "note": note,
        "houseKVA": HOUSE_KVA,
        "compensation": True,
        "cooperative": True,
        "active": active,
        "components": components(name, start, end, source, scale),
    }


def seed_feed():
    indexes = [{
        "month": f"{y}-{m:02d}",
        "value": belix(y, m),
        "source": f"EPEX BELIX Monatsmittel ({SOURCE})",
        "retrieved": f"{y + (m == 12)}-{m % 12 + 1:02d}-02",
        "automatic": True,
    } for y, m in months((2021, 1), (2026, 10))]
    cards = [
        contract("card-2026-06", "2026-06-01", "2027-06-01", "2026-06", False, "Tarifkarte Juni 2026 (Beispiel).",
                 f"{WEBSITE}/wp-content/uploads/RCVar_YMR_Coop-2606-fr.pdf", 1.0),
        contract("card-2026-08", "2026-08-01", "2027-08-01", "2026-08", False, "Tarifkarte August 2026 (Beispiel).",
                 f"{WEBSITE}/wp-content/uploads/RCVar_YMR_Coop-2608-de.pdf", 0.97),
    ]
    return {
        "version": 1,
        "generated": "2026-11-02T06:00:00Z",
        "status": "ok",
        "indexes": indexes,
        "cards": cards,
        "warnings": ["Beispieldaten: keine veröffentlichten Werte."],
    }


def history():
    contracts = []
    for year in range(2021, 2026):
        start, end = f"{year}-07-01", f"{year + 1}-07-01"
        contracts.append(contract(f"history-{year}", start, end, f"{year}-07", True,
                                  f"Vertragsjahr {year}/{year + 1} ({SOURCE}).",
                                  f"Rechnung {year + 1} ({SOURCE})", 0.8 + 0.04 * (year - 2021)))
    contracts.append(contract("renewal-2026", RENEWAL, "2027-07-01", "2026-08", False,
                              "Verlängerung 01.07.2026, geprüfte Karte (Beispiel).",
                              f"{WEBSITE}/wp-content/uploads/RCVar_YMR_Coop-2608-de.pdf", 1.0))
    return {
        "revision": 2,
        "contracts": contracts,
        "weights": weights(),
        "profileSource": f"Synergrid RLP0N 2021–2026, Monatssummen ({SOURCE}).",
    }


def write(path, document):
    text = json.dumps(document, ensure_ascii=False, indent=2, sort_keys=True) + "\n"
    path.write_text(text, encoding="utf-8")


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "resources" / "Startdaten"
    folder.mkdir(parents=True, exist_ok=True)
    write(folder / "cociter-seed.json", seed_feed())
    write(folder / "supply-history.json", history())


if __name__ == "__main__":
    main()
