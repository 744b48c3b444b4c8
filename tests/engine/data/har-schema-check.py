# Checks a HAR file against the HAR 1.2 schema (Draft 7, with the formats it
# names) and what a schema cannot say: an entry's time is the sum of its
# timings other than -1 (ssl is inside connect). Prints the first LIMIT
# problems (ten by default), one a line; nothing when the file is valid.
#
# python3 har-schema-check.py SCHEMA HAR [LIMIT]

import json
import re
import sys
import urllib.parse

import jsonschema

formats = jsonschema.FormatChecker()


# Debian's python3-jsonschema checks "uri" only with the optional rfc3987
# module; this check does not depend on it.
@formats.checks("uri")
def is_uri(value):
    if not isinstance(value, str):
        return True
    if any(c <= " " or c > "~" for c in value):
        return False
    scheme = urllib.parse.urlsplit(value).scheme
    return re.fullmatch(r"[A-Za-z][A-Za-z0-9+.-]*", scheme) is not None and value[len(scheme)] == ":"


def timing_problems(document):
    log = document.get("log") if isinstance(document, dict) else None
    entries = log.get("entries") if isinstance(log, dict) else None
    for index, entry in enumerate(entries if isinstance(entries, list) else []):
        timings = entry.get("timings") if isinstance(entry, dict) else None
        time = entry.get("time") if isinstance(entry, dict) else None
        if not isinstance(timings, dict) or not isinstance(time, (int, float)):
            continue
        parts = [timings.get(name) for name in ("blocked", "dns", "connect", "send", "wait", "receive")]
        total = sum(part for part in parts if isinstance(part, (int, float)) and part != -1)
        if abs(total - time) > 1e-6:
            yield "time %s is not the sum of the timings, %s at log/entries/%d/time" % (time, total, index)


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    with open(sys.argv[2], encoding="utf-8") as har_file:
        document = json.load(har_file)
    validator = jsonschema.Draft7Validator(schema, format_checker=formats)
    problems = [error.message + " at " + "/".join(map(str, error.absolute_path))
                for error in validator.iter_errors(document)]
    problems += list(timing_problems(document))
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    print("\n".join(problems[:limit]))


main()
