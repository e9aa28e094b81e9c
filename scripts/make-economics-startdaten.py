#!/usr/bin/env python3
"""Writes the PV economics start data to resources/Startdaten/.

- historical-cociter.json: the supplier's monthly variable tariff cards from
  August 2020 to June 2026, each with its BELIX value and gross price.
- annual-cociter.json: the household's annual contracts from 2020-08-01, one
  card per contract year, with the priced months up to June 2026; later
  months are completed from the BELIX series at run time.

Both are plausible example data, not researched figures, and use the BELIX
months of make-supply-startdaten.py. The output is committed; run this only
to change it. Deterministic: the same script writes the same bytes.

    scripts/make-economics-startdaten.py [output folder]
"""

import hashlib
import importlib.util
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("supply", HERE / "make-supply-startdaten.py")
supply = importlib.util.module_from_spec(spec)
spec.loader.exec_module(supply)

WEBSITE = "https://lieferant.home.arpa/"
FIRST = (2020, 8)
LAST_PRICED = (2026, 6)
RETRIEVED = "2026-07-15"
INDEX_SOURCE = "Beispieldaten"


def month_key(year, month):
    return f"{year}-{month:02d}"


def vat(year, month):
    # The reduced rate for households from March 2022 on.
    return 0.06 if (year, month) >= (2022, 3) else 0.21


def renewable(year):
    return {2020: 2.412, 2021: 2.517, 2022: 2.706, 2023: 2.857, 2024: 2.968, 2025: 2.968, 2026: 2.968}[year]


def crisis(key):
    return "2022-07" <= key <= "2023-03"


def belix(year, month):
    if (year, month) < (2021, 1):
        return round(48 + 6 * month / 12, 2)
    return supply.belix(year, month)


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()


def card_formula(year):
    # The supplier's variable card changes its constant now and then.
    return {2020: (0.1, 3.1), 2021: (0.1, 3.2), 2022: (0.1, 3.5), 2023: (0.095, 4.0),
            2024: (0.09, 4.2), 2025: (0.09, 4.4), 2026: (0.088, 4.5)}[year]


def historical():
    rows = []
    for year, month in supply.months(FIRST, LAST_PRICED):
        key = month_key(year, month)
        coefficient, constant = card_formula(year)
        index = belix(year, month)
        rate = vat(year, month)
        cap = round(25 * (1 + rate), 4) if crisis(key) else None
        energy = (constant + coefficient * index) * (1 + rate)
        if cap is not None and energy > cap:
            energy = cap
        renew = renewable(year)
        source = f"{WEBSITE}tarifkarten/variabel-{key}.pdf"
        row = {"month": key, "source": source, "sha256": digest(source),
               "note": "Beispielkarte" + (", Preisdeckel 25 ct/kWh netto" if cap is not None else ""),
               "coefficient": coefficient, "constant": constant}
        if cap is not None:
            row["capCT"] = cap
        row.update({"index": index, "price": (renew + energy) / 100, "vat": rate, "renewableCT": renew,
                    "indexSource": INDEX_SOURCE})
        rows.append(row)
    return {"version": 2, "retrieved": RETRIEVED, "scope": "Variable Haushaltstarife, Beispieldaten",
            "archive": WEBSITE + "tarifkarten/", "capSource": WEBSITE + "preisdeckel/", "rows": rows}


def annual():
    contracts = []
    rates = []
    for year in range(2020, 2026):
        start = f"{year}-08-01"
        end = f"{year + 1}-08-01"
        coefficient, constant = card_formula(year)
        card = month_key(year, 7 if year > 2020 else 8)
        source = f"{WEBSITE}tarifkarten/variabel-{card}.pdf"
        contracts.append({"start": start, "end": end, "cardMonth": card, "source": source,
                          "sha256": digest(source), "kind": "variabel, BELIX-indexiert",
                          "coefficient": coefficient, "constant": constant})
        for y, m in supply.months((year, 8), min((year + 1, 7), LAST_PRICED)):
            key = month_key(y, m)
            rate = vat(y, m)
            index = belix(y, m)
            gross = (coefficient * index + constant) * (1 + rate)
            if crisis(key):
                gross = min(gross, 25 * (1 + rate))
            energy = round(gross, 4)
            renew = renewable(y)
            rates.append({"month": key, "contractStart": start, "reason": "", "price": (energy + renew) / 100,
                          "energyCT": energy, "index": index, "renewableCT": renew, "vat": rate})
    return {"version": 2,
            "assumption": "Jährliche Verlängerung zum 1. August mit der Tarifkarte des Vormonats (Beispiel).",
            "retrieved": RETRIEVED, "renewalSource": WEBSITE + "verlaengerung/",
            "quotaSource": WEBSITE + "quoten/", "quotaHistoricalSource": WEBSITE + "quoten/archiv/",
            "indexSource": INDEX_SOURCE, "notes": "Beispieldaten, nicht recherchiert.",
            "contracts": contracts, "rates": rates}


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "resources" / "Startdaten"
    for name, document in (("historical-cociter.json", historical()), ("annual-cociter.json", annual())):
        text = json.dumps(document, ensure_ascii=False, indent=2, sort_keys=True) + "\n"
        (folder / name).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
