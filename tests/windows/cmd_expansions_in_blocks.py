#!/usr/bin/env python3
"""Lists the %...% expansions that stand inside a block in parentheses of a Windows batch file.

cmd expands %VAR%, %~dp0, %1 and %* in a whole block before it parses the block, so that a ")" in
what they expand to (C:\\Program Files (x86)) ends the block early; for variables (%%J) and
!delayed! expansions come later and are safe. Quotes and carets are followed as cmd reads them;
rem and :: lines are comments. Exits 1 when it finds any, naming each by line.

    cmd_expansions_in_blocks.py FILE...
"""
import re
import sys

# %VAR%, %VAR:a=b%, %~dp0, %~$PATH:1, %0 to %9 and %*; %% (for variables, a literal %) is no
# expansion.
EXPANSION = re.compile(r"%(?:%|\*|[0-9]|~[a-zA-Z]*(?:\$[^:%]+:)?[0-9]|[^%\s=][^%]*%)")
COMMENT = re.compile(r"^\s*@?(?:rem(?:\s|$)|::)", re.IGNORECASE)


def expansions_in_blocks(lines):
    depth = 0
    found = []
    for number, line in enumerate(lines, 1):
        if COMMENT.match(line):
            continue
        quoted = False
        i = 0
        while i < len(line):
            c = line[i]
            if c == '"':
                quoted = not quoted
            elif c == "^" and not quoted:
                i += 1  # the next character is taken as it is
            elif c == "(" and not quoted:
                depth += 1
            elif c == ")" and not quoted and depth > 0:
                depth -= 1
            elif c == "%":
                match = EXPANSION.match(line, i)
                if match:
                    if match.group() != "%%" and depth > 0:
                        found.append((number, match.group(), line.rstrip("\r\n")))
                    i = match.end() - 1
            i += 1
    return found


def main(paths):
    status = 0
    for path in paths:
        with open(path, encoding="latin-1", newline="") as f:
            lines = f.read().split("\n")
        for number, expansion, line in expansions_in_blocks(lines):
            print(f"{path}:{number}: {expansion} inside a block in parentheses: {line}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
