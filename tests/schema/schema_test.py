#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The operations' schema against documents forged one rule at a time: each is refused, and the
documents the operations really write are taken. Usage: schema_test.py SCHEMA"""
import copy
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1]))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)

def env(operation, status=0, **fields):
    doc = {"operation": operation, "port": "virtual", "device": "", "status": status}
    doc.update(fields)
    return doc

row = {"address": "2C", "name": "protect-counter-low", "old": 0, "new": 144}
written_row = dict(row, read_back=144)
eeprom = [0] * 256
good = [
    env("identify", model="Revur VUDOVO 710"),
    env("identify", 1, error="Printer is not Ready."),
    env("identify", 130, error="stopped before the printer had answered"),
    env(None, 2, error="unrecognized option '--x'"),
    env("counter", counter=400, low=144, high=1),
    env("counter", counter=0, low=0, high=0, model="Revur VUDOVO 710", before=400, cleared=True, written=True),
    env("counter", 2, error="counter --clear writes the EEPROM: add --yes to do it"),
    env("eeprom dump", eeprom=eeprom, output="/tmp/d.bin"),
    env("eeprom diff", old="a.bin", new="printer", differences=[]),
    env("eeprom diff", 4, old="a.bin", new="printer", differences=[row]),
    env("eeprom restore", model="Revur VUDOVO 710", written=False, addresses=[row]),
    env("eeprom restore", model="Revur VUDOVO 710", written=True, addresses=[written_row]),
    env("eeprom restore", 4, error="a write did not read back as written", model="x", written=True,
        addresses=[dict(row, read_back=0)]),
    env("undo", session="S", backup="/b/x.bin", model="m", written=False, addresses=[]),
    env("undo", 4, error="disagrees", disagreements=[row]),
    env("backups", directory="/b", backups=[{"file": "/b/x.bin", "exists": True, "state": "good",
        "sessions": [{"session": "S", "port": "usb", "device": "d", "writes": 2,
                      "addresses": ["2C"], "default": True}]}]),
    env("eeprom restore", 143, error="stopped after 1 of 16 writes", written=True, addresses=[row]),
    env("counter", 1, error="gave up; after 1 of 2 writes", written=True, addresses=[row]),
]
def forged(base, change):
    doc = copy.deepcopy(base)
    change(doc)
    return doc
bad = {
    "identify with fields of other operations": forged(good[0], lambda d: d.update(eeprom=eeprom, counter=1, backups=[])),
    "a status no operation gives": forged(good[0], lambda d: d.update(status=7)),
    "a negative status": forged(good[1], lambda d: d.update(status=-5)),
    "an empty error": forged(good[1], lambda d: d.update(error="")),
    "an error with status 0": forged(good[0], lambda d: d.update(error="x")),
    "a failure without its error": forged(good[1], lambda d: d.pop("error")),
    "identify answered without its model": forged(good[0], lambda d: d.pop("model")),
    "no operation, status 0": env(None, 0),
    "an unknown operation": env("print"),
    "a restore written without a read back": env("eeprom restore", model="m", written=True, addresses=[row]),
    "a stopped restore written with no address": env("eeprom restore", 143, error="stopped", written=True, addresses=[]),
    "a counter written with no address": env("counter", 1, error="gave up", written=True, addresses=[]),
    "a diff the same with differences": forged(good[8], lambda d: d.update(differences=[row])),
    "a diff that differs with none": forged(good[9], lambda d: d.update(differences=[])),
    "a diff that differs with an error": forged(good[9], lambda d: d.update(error="x")),
    "a counter cleared without what it was": forged(good[5], lambda d: d.pop("before")),
    "a dump without its bytes": env("eeprom dump"),
    "a dump of 255 bytes": env("eeprom dump", eeprom=[0] * 255),
    "an address in lower case": env("eeprom diff", 4, old="a", new="b", differences=[dict(row, address="2c")]),
    "a byte past 255": env("eeprom diff", 4, old="a", new="b", differences=[dict(row, new=256)]),
    "a backup of an unknown state": forged(good[15], lambda d: d["backups"][0].update(state="fine")),
    "a backups session without its default": forged(good[15], lambda d: d["backups"][0]["sessions"][0].pop("default")),
    "backups status 4": forged(good[15], lambda d: d.update(status=4, error="x")),
    "undo without its session": forged(good[13], lambda d: d.pop("session")),
}
failures = 0
for doc in good:
    errors = list(validator.iter_errors(doc))
    if errors:
        failures += 1
        print("a real document refused:", json.dumps(doc)[:120], errors[0].message)
for what, doc in bad.items():
    if validator.is_valid(doc):
        failures += 1
        print("a forged document taken:", what)
print("1 passed, 0 failed" if failures == 0 else "0 passed, 1 failed")
sys.exit(1 if failures else 0)
