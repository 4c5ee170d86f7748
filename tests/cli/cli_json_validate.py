#!/usr/bin/env python3
"""Validates lanprobe's JSON output files against the JSON Schema in docs/.

Usage: cli_json_validate.py SCHEMA FILE...   Exit status: 0 valid, 1 invalid, 77 when the
jsonschema module is missing (Debian: python3-jsonschema), which the caller takes as a skip.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("jsonschema is not installed (apt-get install python3-jsonschema)", file=sys.stderr)
    sys.exit(77)


def main(arguments):
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(arguments[0], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    status = 0
    for path in arguments[1:]:
        with open(path, encoding="utf-8") as document_file:
            document = json.load(document_file)
        for error in validator.iter_errors(document):
            print(f"{path}: {'/'.join(str(p) for p in error.absolute_path)}: {error.message}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
