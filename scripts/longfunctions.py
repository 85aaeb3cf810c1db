#!/usr/bin/env python3
"""Lists the functions of src/ and outside/ longer than a limit (100 lines).

  scripts/longfunctions.py [LIMIT] [PATH...]

A function's length is its lines from the line that names it to its closing
brace, as Universal Ctags finds them (lambdas count within the function that
holds them). A help while writing, not a gate: ctags reads the code without
the preprocessor, so a macro that opens a body can hide a function from it.
Exit status 1 when a function is longer than the limit.
"""
import json
import os
import shutil
import subprocess
import sys


def main():
    args = sys.argv[1:]
    limit = int(args.pop(0)) if args and args[0].isdigit() else 100
    paths = args or ["src", "outside"]
    if not shutil.which("ctags"):
        print("longfunctions: needs Universal Ctags (apt-get install universal-ctags)", file=sys.stderr)
        return 2
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    out = subprocess.run(
        ["ctags", "-R", "--languages=C++", "--langmap=C++:+.h", "--kinds-C++=f", "--fields=+ne",
         "--output-format=json", "-f", "-"] + paths,
        check=True, capture_output=True, text=True).stdout
    long = []
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or "end" not in tag:
            continue
        length = tag["end"] - tag["line"] + 1
        if length > limit:
            name = tag["name"] if "scope" not in tag else tag["scope"] + "::" + tag["name"]
            long.append((length, tag["path"], tag["line"], name))
    for length, path, line, name in sorted(long, reverse=True):
        print(f"{length:5d}  {path}:{line}  {name}")
    return 1 if long else 0


if __name__ == "__main__":
    sys.exit(main())
