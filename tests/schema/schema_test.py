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
    env("identify", 1, error="no reply from the printer", reason="no-reply"),
    env("identify", 130, error="stopped before the printer had answered", reason="stopped"),
    env(None, 2, error="unrecognized option '--x'", reason="usage"),
    env("counter", counter=400, low=144, high=1),
    env("counter", counter=0, low=0, high=0, model="Revur VUDOVO 710", before=400, cleared=True, written=True),
    env("counter", 2, error="counter --clear writes the EEPROM: add --yes to do it", reason="usage"),
    env("eeprom dump", eeprom=eeprom, output="/tmp/d.bin"),
    env("eeprom diff", old="a.bin", new="printer", differences=[]),
    env("eeprom diff", 4, old="a.bin", new="printer", differences=[row]),
    env("eeprom restore", model="Revur VUDOVO 710", written=False, addresses=[row]),
    env("eeprom restore", model="Revur VUDOVO 710", written=True, addresses=[written_row]),
    env("eeprom restore", 4, error="a write did not read back as written", reason="not-read-back", model="x", written=True,
        addresses=[dict(row, read_back=0)]),
    env("undo", session="S", backup="/b/x.bin", model="m", written=False, addresses=[]),
    env("undo", 4, error="disagrees", reason="changed-since", disagreements=[row]),
    env("backups", directory="/b", backups=[{"file": "/b/x.bin", "exists": True, "state": "good",
        "sessions": [{"session": "S", "port": "usb", "device": "d", "model": "m", "writes": 2,
                      "addresses": ["2C"], "default": True}]}]),
    env("eeprom restore", 143, error="stopped after 1 of 16 writes", reason="stopped", written=True, addresses=[written_row]),
    env("counter", 1, error="gave up; after 1 of 2 writes", reason="off-line", written=True, addresses=[row]),
    env("counter", 4, error="the printer identifies as \"X\"", reason="another-model", model="X"),
    env("eeprom dump", 1, error="the printer broke off", reason="handshake-failed"),
    env("identify", 3, error="/dev/parport0: the port is held by another driver", reason="port-busy"),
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
    "a failure without its reason": forged(good[1], lambda d: d.pop("reason")),
    "a reason no table lists": forged(good[1], lambda d: d.update(reason="oops")),
    "a reason with status 0": forged(good[0], lambda d: d.update(reason="usage")),
    "a stop whose reason is not stopped": forged(good[2], lambda d: d.update(reason="no-reply")),
    "stopped with a status of no signal": forged(good[1], lambda d: d.update(reason="stopped")),
    "another model without its model": forged(good[18], lambda d: d.pop("model")),
    "an error of blanks": forged(good[1], lambda d: d.update(error="   ")),
    "an empty model at status 0": forged(good[0], lambda d: d.update(model="")),
    "a restore not written with rows read back": env("eeprom restore", model="m", written=False, addresses=[written_row]),
    "a counter cleared without saying so": env("counter", counter=0, low=0, high=0, model="m", before=400, written=True),
    "a counter with its before alone": env("counter", counter=5, low=5, high=0, before=400),
    "a counter not cleared at status 0": forged(good[5], lambda d: d.update(cleared=False)),
    "a counter cleared that does not read 0": forged(good[5], lambda d: d.update(counter=3, low=3)),
    "a read back inside a diff": forged(good[9], lambda d: d["differences"][0].update(read_back=144)),
    "a failed dump with its bytes": forged(good[19], lambda d: d.update(eeprom=eeprom)),
    "a good backup that is not there": forged(good[15], lambda d: d["backups"][0].update(exists=False)),
    "an unread document with no reason": forged(good[3], lambda d: d.pop("reason")),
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
# A useful error: a document of one operation is judged by that operation's rules alone.
errors = sorted(validator.iter_errors(forged(good[4], lambda d: d.update(counter="many"))),
                key=lambda e: len(list(e.absolute_path)))
if not errors or not any("many" in e.message for e in errors):
    failures += 1
    print("a wrong counter is not said as such:", [e.message for e in errors])
# Every property says what it is.
def undescribed(node, path):
    found = []
    if isinstance(node, dict):
        for key, value in node.get("properties", {}).items():
            if path.split("/")[-1] not in ("if", "then", "else", "not") and "description" not in value \
                    and "/if" not in path and "/then" not in path and "/else" not in path and "/not" not in path:
                found.append(path + "/" + key)
        for key, value in node.items():
            found += undescribed(value, path + "/" + key)
    elif isinstance(node, list):
        for i, value in enumerate(node):
            found += undescribed(value, path + "/" + str(i))
    return found
for where in undescribed(schema, ""):
    failures += 1
    print("a property without a description:", where)
print("1 passed, 0 failed" if failures == 0 else "0 passed, 1 failed")
sys.exit(1 if failures else 0)
