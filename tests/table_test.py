# SPDX-License-Identifier: MIT
"""The manual page, the bash completion and the operations schema against the operations' one
table (as table_dump prints it): every option and operation the table has is documented, offered
and given a schema, and nothing else is.

Usage: table_test.py TABLE_DUMP MANUAL_PAGE COMPLETION SCHEMA
"""
import json
import re
import subprocess
import sys

table = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
page = open(sys.argv[2], encoding="utf-8").read()
completion = sys.argv[3]
schema = json.load(open(sys.argv[4], encoding="utf-8"))
failures = []


def spellings(option):
    return [s for s in (option["long"], option["short"]) if s]


# The manual page: each option and no other, each operation by name.
# (Options begin a word: "off\-line" is a reason, not an option.)
in_page = set(re.sub(r"\\", "", m)
              for m in re.findall(r"(?<![a-z0-9])\\-(?:\\-)?[a-zA-Z][a-z-]*", page))
in_table = {s for o in table["options"] for s in spellings(o)}
if in_page != in_table:
    failures.append(f"manual page options {sorted(in_page - in_table)} not in the table, "
                    f"{sorted(in_table - in_page)} of the table not in the page")
for op in table["operations"]:
    if op["name"] not in page:
        failures.append(f"the manual page does not describe {op['name']}")


def offered(*words):
    """What the completion offers for the last of `words`, as bash asks it."""
    script = f'''
. "$1"; shift
COMP_WORDS=(vudovo-service "$@"); COMP_CWORD=$#; COMPREPLY=()
_vudovo_service
printf '%s\\n' "${{COMPREPLY[@]}}"
'''
    out = subprocess.run(["bash", "-c", script, "completion", completion, *words],
                         check=True, capture_output=True, text=True).stdout
    return {w for w in out.split("\n") if w}


# The completion: after an operation's words, exactly the options it takes.
options = {o["long"]: o for o in table["options"]}
for op in table["operations"]:
    files = ["a.bin"] * op["min_files"]
    for count in sorted({op["min_files"], op["max_files"]}):
        files = ["a.bin"] * count
        talks = op["talks"] == "always" or (op["talks"] == "unless-two-files" and count < 2)
        want = set(op["own"])
        for o in table["options"]:
            if (o["reach"] in ("every", "anywhere") and o["long"] == "--json") or \
                    (o["reach"] == "printer" and talks) or \
                    (o["reach"] == "writes" and op["writes_with"] and not o["port_only"]):
                want.update(spellings(o))
        want.add("--help")
        got = offered(*op["name"].split(), *files, "-")
        if got != want:
            failures.append(f"completion of '{op['name']} {' '.join(files)} -': offers "
                            f"{sorted(got - want)} the table refuses, lacks {sorted(want - got)}")
        if talks:
            with_port = offered("--port", "/dev/parport0", *op["name"].split(), *files, "-")
            virtual = {s for o in table["options"] if o["virtual_only"] for s in spellings(o)}
            if with_port & virtual:
                failures.append(f"completion of '{op['name']}' with --port offers "
                                f"{sorted(with_port & virtual)}")

# The reasons: the schema's list and the manual page's are the table's.
codes = [r["code"] for r in table["reasons"]]
if schema["definitions"]["reason"]["enum"] != codes:
    failures.append(f"the schema's reasons {schema['definitions']['reason']['enum']} are not the table's {codes}")
listed = re.findall(r"^\.TP\n\.B ([a-z\\-]+)\n", page.split("The reasons:")[-1].split(".SH")[0], re.M)
if [c.replace("\\-", "-") for c in listed] != codes:
    failures.append(f"the manual page's reasons {listed} are not the table's {codes}")

# The schema: one definition an operation, naming it, with the statuses its help lists.
definitions = schema["definitions"]
refs = {rule["then"]["$ref"].split("/")[-1] for rule in schema["allOf"]}
for op in table["operations"]:
    d = definitions.get(op["schema"])
    if d is None or op["schema"] not in refs:
        failures.append(f"the schema has no document of {op['name']}")
        continue
    if d["properties"]["operation"].get("const") != op["name"]:
        failures.append(f"the schema's {op['schema']} names {d['properties']['operation']}")
    status = d["properties"]["status"]
    numbers, stop = set(), False
    for alternative in status.get("anyOf", [status]):
        numbers.update(alternative.get("enum", []))
        if "const" in alternative:
            numbers.add(alternative["const"])
        stop = stop or alternative.get("$ref", "").endswith("/stop")
    listed = {s for s in op["statuses"] if s >= 0}
    if numbers != listed or stop != (-1 in op["statuses"]):
        failures.append(f"{op['name']}: the schema's statuses {sorted(numbers)}"
                        f"{' and a stop' if stop else ''}, the table's {op['statuses']}")

for f in failures:
    print("FAIL:", f)
print("1 passed, 0 failed" if not failures else "0 passed, 1 failed")
sys.exit(1 if failures else 0)
